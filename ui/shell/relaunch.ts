// Reopening the application, after an update: the open map is written first (in the dialog that a
// failed save shows, the user may cancel, which is no failure), then the native side starts the new
// version and this process exits. In a plain browser the page reloads.

import { holdActions } from '../editor/actions';
import type { DocumentController } from '../library/documentController';
import { invoke, isDesktop } from '../platform/ipc';

let running = false;

/** Rejects when the native side could not start the new version. */
export async function relaunchApp(controller: Pick<DocumentController, 'prepareClose'>): Promise<void> {
  if (!isDesktop) {
    location.reload();
    return;
  }
  if (running) return;
  running = true;
  const release = holdActions();
  try {
    if (await controller.prepareClose()) await invoke('app_relaunch');
  } finally {
    release();
    running = false;
  }
}
