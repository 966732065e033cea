// The file formats the library reads and writes: the extensions an import accepts, the table of
// export formats the chooser shows, and the default name of an exported file.
import { translate } from '../../editor/messages/messages';

export type ExportKind = 'image' | 'outline' | 'map';

export interface ExportFormat {
  readonly label: string;
  readonly ext: string;
  readonly mime: string;
  readonly kind: ExportKind;
}

export const FOREIGN_EXTENSIONS = ['xmind', 'mm', 'opml', 'md', 'markdown', 'txt'] as const;
export const IMPORT_EXTENSIONS = ['trellune', ...FOREIGN_EXTENSIONS] as const;

export const EXPORT_FORMATS = {
  png: { label: 'PNG', ext: 'png', mime: 'image/png', kind: 'image' },
  svg: { label: 'SVG', ext: 'svg', mime: 'image/svg+xml', kind: 'image' },
  pdf: { label: 'PDF', ext: 'pdf', mime: 'application/pdf', kind: 'image' },
  md: { label: 'Markdown', ext: 'md', mime: 'text/markdown', kind: 'outline' },
  txt: { label: 'Text', ext: 'txt', mime: 'text/plain', kind: 'outline' },
  opml: { label: 'OPML', ext: 'opml', mime: 'text/x-opml', kind: 'outline' },
  mm: { label: 'FreeMind', ext: 'mm', mime: 'application/x-freemind', kind: 'outline' },
  xmind: { label: 'XMind', ext: 'xmind', mime: 'application/vnd.xmind.workbook', kind: 'outline' },
  trellune: { label: 'Trellune', ext: 'trellune', mime: 'application/x-trellune+json', kind: 'map' },
} as const satisfies Record<string, ExportFormat>;

export type ExportKey = keyof typeof EXPORT_FORMATS;

/** The name a format is shown by. */
export function formatLabel(key: ExportKey): string {
  return key === 'txt' ? translate('io.textFormat') : EXPORT_FORMATS[key].label;
}

const NAME_LIMIT = 80;

/**
 * The default name of an exported file (without extension): the map's title with path separators,
 * colons and line breaks made hyphens, cut to 80 UTF-16 units but never between the two halves of a
 * surrogate pair, which would leave a broken character in the name.
 */
export function exportName(title: string): string {
  const name = title.replace(/[\\/:]|\r\n|\r|\n/g, '-');
  if (name.length <= NAME_LIMIT) return name;
  const last = name.charCodeAt(NAME_LIMIT - 1);
  return name.slice(0, last >= 0xd800 && last <= 0xdbff ? NAME_LIMIT - 1 : NAME_LIMIT);
}
