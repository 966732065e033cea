// Files from outside the library become new library maps: a map file is checked and copied
// unchanged; the user's own file is never edited.
import { translate } from '../editor/messages/messages';
import { baseName, readFileBytes } from '../shell/platform';
import type { DocumentController } from './documentController';
import { errorText } from './documentController';
import { MapFileError, readMapFile } from './mapFile';

/** The lower-cased text after the last "." of the file name; "" when there is none. */
export function extOf(name: string): string {
  const base = baseName(name);
  const dot = base.lastIndexOf('.');
  return dot < 0 ? '' : base.slice(dot + 1).toLowerCase();
}

/** The map file text for an imported file, or a `MapFileError` telling why there is none. */
export function mapTextOf(name: string, bytes: Uint8Array): string {
  if (extOf(name) !== 'trellune') throw new MapFileError(translate('doc.unsupported'));
  let text: string;
  try {
    text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    throw new MapFileError('The file is not valid JSON.');
  }
  readMapFile(text);
  return text;
}

export class Importer {
  constructor(
    private readonly controller: DocumentController,
    private readonly alert: (title: string, message: string) => Promise<void>,
  ) {}

  /** Adds the file to the library beside the open map and opens it; answers its identifier. */
  async importFile(name: string, bytes: Uint8Array): Promise<string | null> {
    try {
      const text = mapTextOf(name, bytes);
      const folder = this.controller.targetFolder(this.controller.open.getState().id);
      return await this.controller.addAndOpen(text, folder);
    } catch (e) {
      void this.alert(translate('io.importFailed', { name }), e instanceof MapFileError ? e.message : errorText(e));
      return null;
    }
  }

  async importPath(path: string): Promise<string | null> {
    const name = baseName(path);
    if (extOf(name) !== 'trellune') {
      void this.alert(translate('io.importFailed', { name }), translate('doc.unsupported'));
      return null;
    }
    let bytes: Uint8Array;
    try {
      bytes = await readFileBytes(path);
    } catch (e) {
      void this.alert(translate('io.importFailed', { name }), translate('doc.readFailed', { detail: errorText(e) }));
      return null;
    }
    return this.importFile(name, bytes);
  }
}
