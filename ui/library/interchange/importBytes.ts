// Which format a file is, by extension first and then by its first bytes, and the new map made of
// it. Every importer fails with a `MapFileError` whose message the import dialog shows.
import { LimitError, topicCap, type MapDocument } from '../../editor/model';
import { baseStem, extOf } from '../../platform/paths';
import { MAX_DEPTH } from '../mapFile';
import { decodeText } from './bytes';
import { importFreeMind } from './freemind';
import { ImportError } from './importError';
import { importMarkdown, markdownDocument } from './markdown';
import { importOpml } from './opml';
import { treeToDocument, type InterchangeTree } from './tree';
import { decodeXml } from './xml';
import { importXMind, xmindDocument } from './xmind';

/** The largest file an import reads. */
export const MAX_IMPORT_BYTES = 100 * 1024 * 1024;

/** The refusal of a file larger than an import reads. */
export function tooLarge(): ImportError {
  return new ImportError('io.tooLarge', { mb: MAX_IMPORT_BYTES / 1024 / 1024 });
}

export type ForeignFormat = 'xmind' | 'freemind' | 'opml' | 'markdown';

/** The format the dispatcher reads a file as: the first rule that holds decides. */
export function detectFormat(ext: string, bytes: Uint8Array, text: string): ForeignFormat {
  if (ext === 'xmind' || (bytes[0] === 0x50 && bytes[1] === 0x4b)) return 'xmind';
  if (ext === 'mm' || /^\s*<map[\s>]/.test(text)) return 'freemind';
  if (ext === 'opml' || /<opml[\s>]/i.test(text.slice(0, 500))) return 'opml';
  return 'markdown';
}

/** The format of a file of this name and these bytes, and the title its map takes when it gives none. */
function formatOf(name: string, bytes: Uint8Array): { format: ForeignFormat; title: string } {
  if (bytes.length > MAX_IMPORT_BYTES) throw tooLarge();
  // The first bytes decide the format; only Markdown needs the whole text at once.
  const head = decodeText(bytes.subarray(0, 4096));
  return { format: detectFormat(extOf(name), bytes, head), title: baseStem(name) };
}

export function importTree(name: string, bytes: Uint8Array): InterchangeTree {
  const { format, title } = formatOf(name, bytes);
  return treeOf(format, bytes, title);
}

function treeOf(format: ForeignFormat, bytes: Uint8Array, title: string): InterchangeTree {
  switch (format) {
    case 'xmind':
      return importXMind(bytes, title);
    case 'freemind':
      return importFreeMind(decodeXml(bytes), title);
    case 'opml':
      return importOpml(decodeXml(bytes), title);
    case 'markdown':
      return importMarkdown(decodeText(bytes), title);
  }
}

/** The refusal of a file of more topics than a map may hold. */
export function tooManyTopics(cap: number = topicCap()): ImportError {
  return new ImportError('io.tooManyTopics', { cap: cap.toLocaleString('en') });
}

/**
 * A foreign file as a new map; refused when it nests deeper than a map may, or holds more topics
 * (each reader counts them as it reads and stops at the first too many).
 */
export function importBytes(name: string, bytes: Uint8Array): MapDocument {
  let doc: MapDocument;
  try {
    const { format, title } = formatOf(name, bytes);
    // Markdown's and XMind's records are made as the file is read; the other formats pass through their tree.
    if (format === 'markdown') {
      doc = markdownDocument(decodeText(bytes), title, MAX_DEPTH);
    } else if (format === 'xmind') {
      doc = xmindDocument(bytes, title, MAX_DEPTH);
    } else {
      const tree = treeOf(format, bytes, title);
      doc = treeToDocument(tree, tree.layout, MAX_DEPTH);
    }
  } catch (e) {
    throw e instanceof LimitError && e.limit === 'topics' ? tooManyTopics() : e;
  }
  // A file of many top topics gets a root of its own: one more.
  if (doc.nodes.size > topicCap()) throw tooManyTopics();
  return doc;
}
