// Import and export as one service for the actions, each handed to the part of the page that owns it.
import type { TransferService } from '../editor/actions';
import type { Page } from './boot';

export function transferService(page: Page): TransferService {
  const { importer, exporter } = page;
  return {
    importFile: () => void importer.importWithDialog(),
    exportFile: () => void exporter.exportWithChooser(),
    exportPdf: () => void exporter.exportAs('pdf'),
  };
}
