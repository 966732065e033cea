// Sending the open map out of the library: the format chooser, the save panel with the map's name,
// the rendering in the chosen format and the write to the chosen path. Image formats are drawn from
// the map view by a renderer that the view supplies; until one is supplied they report a failure.
import { translate } from '../editor/messages/messages';
import { askDialog, alertDialog } from '../editor/overlays';
import { pickSavePath, writeFileBytes } from '../platform/desktop';
import type { DocumentController } from './documentController';
import { errorText } from './documentController';
import { EXPORT_FORMATS, exportName, formatLabel, type ExportKey } from './interchange/formats';
import { exportFreeMind } from './interchange/freemind';
import { exportMarkdown, exportText } from './interchange/markdown';
import { exportOpml } from './interchange/opml';
import { documentToTree } from './interchange/tree';
import { exportXMind } from './interchange/xmind';

export interface ImageRenderer {
  /** The PNG or PDF bytes, or the SVG text, of the map as it is shown. */
  render(key: 'png' | 'svg' | 'pdf'): Promise<string | Uint8Array>;
  /** A PNG of the map, longest side at most 800 px, or null when none can be made now. */
  thumbnail(): Promise<Uint8Array | null>;
}

const IMAGE_GROUP = ['png', 'svg', 'pdf'] as const;
const OUTLINE_GROUP = ['md', 'txt', 'opml', 'mm', 'xmind'] as const;
const MAP_GROUP = ['trellune'] as const;

export class Exporter {
  /** Supplied by the page once it is made. */
  images: ImageRenderer | null = null;

  constructor(private readonly controller: DocumentController) {}

  /** The default name of the exported file: the map's shown title made safe as a file name. */
  exportName(): string {
    const { library } = this.controller;
    return exportName(library.displayTitle(library.entry(this.controller.open.getState().id ?? '')));
  }

  async renderExport(key: ExportKey): Promise<string | Uint8Array> {
    const format = EXPORT_FORMATS[key];
    if (format.kind === 'map') return this.controller.mapFileText();
    if (key === 'png' || key === 'svg' || key === 'pdf') {
      if (!this.images) throw new Error('Image export is not available in this version.');
      return this.images.render(key);
    }
    const tree = documentToTree(this.controller.store.doc);
    const imageLabel = translate('node.image');
    switch (key) {
      case 'md':
        return exportMarkdown(tree, imageLabel);
      case 'txt':
        return exportText(tree, imageLabel);
      case 'opml':
        return exportOpml(tree);
      case 'mm':
        return exportFreeMind(tree);
      default: {
        const thumbnail = (await this.images?.thumbnail().catch(() => null)) ?? null;
        return exportXMind(tree, thumbnail ? { thumbnail } : {});
      }
    }
  }

  /** Save panel, render, write; a cancelled panel stops silently, a failure is shown. */
  async exportAs(key: ExportKey): Promise<boolean> {
    if (this.controller.open.getState().id === null) return false;
    const format = EXPORT_FORMATS[key];
    const label = formatLabel(key);
    try {
      const path = await pickSavePath(this.exportName(), { name: label, extensions: [format.ext] });
      if (path === null) return false;
      const out = await this.renderExport(key);
      const bytes = typeof out === 'string' ? new TextEncoder().encode(out) : out;
      await writeFileBytes(path, bytes, format.mime);
      return true;
    } catch (e) {
      await alertDialog(translate('io.exportFailed', { format: label }), errorText(e));
      return false;
    }
  }

  /** The format chooser: image, outline and map formats, or Cancel. */
  async exportWithChooser(): Promise<boolean> {
    if (this.controller.open.getState().id === null) return false;
    const group = (label: string, keys: readonly ExportKey[]) => ({ label, buttons: keys.map((k) => ({ label: formatLabel(k), value: k as ExportKey | null })) });
    const key = await askDialog<ExportKey | null>({
      title: translate('io.exportTitle'),
      message: translate('io.exportText'),
      groups: [group(translate('io.image'), IMAGE_GROUP), group(translate('io.outline'), OUTLINE_GROUP), group(translate('io.map'), MAP_GROUP)],
      buttons: [{ label: translate('common.cancel'), value: null }],
      cancelValue: null,
    });
    return key === null ? false : this.exportAs(key);
  }
}
