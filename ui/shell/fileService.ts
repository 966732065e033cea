// The file and window commands of the page as one service for the actions: new map, save, close,
// quit, import and export, each handed to the part of the page that owns it.
import type { FileService } from '../editor/actions';
import { closeAllWindows, isDesktop } from './platform';
import { shellOp } from './ipc';
import type { Page } from './boot';

export function fileService(page: Page): FileService {
  const { controller, importer, exporter } = page;
  return {
    newMap: () => void controller.newMap(),
    save: () => void controller.saveNow(),
    closeWindow: () => {
      if (!isDesktop) return;
      void controller.prepareClose().then((ok) => (ok ? shellOp('window|close') : undefined), () => undefined);
    },
    quit: () => void closeAllWindows(),
    importFile: () => void importer.importWithDialog(),
    exportFile: () => void exporter.exportWithChooser(),
    exportPdf: () => void exporter.exportAs('pdf'),
  };
}
