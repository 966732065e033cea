// Small text helpers of the library on map texts: the first line of a title, the root title of a
// stored map without reading it whole, and a map retitled in place.
import { readMapFile } from './mapFileReader';

/**
 * The first line that is not blank, trimmed and cut to 120 characters; "" when there is none. Reads
 * the text in place and copies only what it keeps, however long the line.
 */
export function firstLine(text: string): string {
  const first = /\S/g.exec(text);
  if (!first) return '';
  const start = first.index;
  let end = start;
  for (let kept = 0; kept < FIRST_LINE_CHARS && end < text.length; kept++) {
    const c = text.charCodeAt(end);
    if (c === 10 || c === 13) break;
    const pair = c >= 0xd800 && c <= 0xdbff && (text.charCodeAt(end + 1) & 0xfc00) === 0xdc00;
    end += pair ? 2 : 1;
  }
  const kept = text.slice(start, end);
  // Blank space at the cut stays when more of the line follows it, as it would inside the trimmed line.
  LINE_REST_BLANK.lastIndex = end;
  return LINE_REST_BLANK.test(text) ? kept.trimEnd() : kept;
}

const FIRST_LINE_CHARS = 120;
/** From a position: only blank space up to the end of the line. */
const LINE_REST_BLANK = /[^\S\r\n]*(?:[\r\n]|$)/y;

/** The first line of the root title of a map text, without any check; "" when it cannot be found. */
export function titleOfMapText(text: string): string {
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return '';
  }
  const doc = own(v, 'document');
  const rootId = own(doc, 'rootId');
  if (typeof rootId !== 'string') return '';
  const title = own(own(own(doc, 'nodes'), rootId), 'title');
  return typeof title === 'string' ? firstLine(title) : '';
}

/** The map text with only the root title and `modifiedAt` changed; fails as `readMapFile` does. */
export function retitleMapText(text: string, title: string, now: Date | number = Date.now()): string {
  const loaded = readMapFile(text);
  const file = JSON.parse(text) as Record<string, unknown>;
  const doc = file.document as Record<string, unknown>;
  const root = own(doc.nodes, loaded.doc.rootId) as Record<string, unknown>;
  root.title = title;
  file.modifiedAt = new Date(now).toISOString();
  return JSON.stringify(file, null, 1);
}

function own(v: unknown, key: string): unknown {
  if (typeof v !== 'object' || v === null || Array.isArray(v) || !Object.hasOwn(v, key)) return undefined;
  return (v as Record<string, unknown>)[key];
}
