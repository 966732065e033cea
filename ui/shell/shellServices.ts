// The services that the file, window, link and help actions reach: the document controller for new
// maps and saving, the native window for closing and quitting, the shell's link opener and the
// third-party notices. Provided once the page's stores exist, for as long as they do.
import { provideService } from '../editor/actions';
import { translate } from '../editor/messages/messages';
import { alertDialog } from '../editor/overlays';
import { errorText, type DocumentController } from '../library/documentController';
import { invoke, isDesktop } from '../platform/ipc';
import { closeAllWindows, closeWindow, openLink } from '../platform/desktop';

/** Provides the services; the returned function withdraws them. */
export function provideShellServices(controller: DocumentController): () => void {
  const logged =
    (what: string) =>
    (e: unknown): void =>
      console.error(what, e);
  const withdraw = [
    provideService('files', {
      newMap: () => void controller.newMap(),
      save: () => void controller.saveNow(),
      closeWindow: () => void closeWindow().catch(logged('close')),
      quit: () => void closeAllWindows().catch(logged('quit')),
    }),
    provideService('links', { openLink: (url) => void openLink(url).catch(logged('link')) }),
    provideService('help', { revealNotices: () => void revealNotices() }),
  ];
  return () => {
    for (const w of withdraw) w();
  };
}

/** Shows the notices file in the file manager; a failure is logged and shown. */
export async function revealNotices(): Promise<void> {
  if (!isDesktop) return;
  try {
    await invoke('reveal_notices');
  } catch (e) {
    console.error('notices', e);
    await alertDialog(translate('help.noticesFailed'), errorText(e));
  }
}
