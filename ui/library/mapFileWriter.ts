// The map file's writer: a document and its view hints as the JSON text the reader takes back, in
// the key order and indent of `JSON.stringify` with one space, written piece by piece so that a
// large map is saved in slices.
import { rules, type JsonValue, type MapDocument, type Topic } from '../editor/model';
import { MAP_APP, MAP_FORMAT, TOP_KNOWN, type ViewHints, type WriteOptions } from './mapFileFormat';

export function writeMapFile(doc: MapDocument, options: WriteOptions = {}): string {
  let text = '';
  for (const piece of mapFilePieces(doc, options)) text += piece;
  return text;
}

/**
 * The text of `writeMapFile` in pieces of a few hundred topics each, for a caller that works in
 * slices: the document is an immutable version, so it cannot change between two pieces. The text is
 * written directly in the form and key order that `JSON.stringify` with an indent of one space gives
 * the file's object form.
 */
export function* mapFilePieces(doc: MapDocument, options: WriteOptions = {}): Generator<string, void, undefined> {
  const stamp = new Date(options.now ?? Date.now()).toISOString();
  let s = '{';
  if (options.extraTop) {
    for (const k of Object.keys(options.extraTop)) {
      if (!TOP_KNOWN.has(k)) s += member(k, options.extraTop[k], 1, ',');
    }
  }
  s += `${PAD[1]}"format": ${q(MAP_FORMAT)},${PAD[1]}"version": 1,${PAD[1]}"app": ${q(MAP_APP)},`;
  s += `${PAD[1]}"createdAt": ${q(options.createdAt ?? stamp)},${PAD[1]}"modifiedAt": ${q(stamp)},`;
  s += `${PAD[1]}"document": {${PAD[2]}"id": ${q(doc.id)},${PAD[2]}"rootId": ${q(doc.rootId)},${PAD[2]}"nodes": `;
  if (doc.nodes.size === 0) s += '{}';
  else {
    // Finding the keys that go first is a walk of the whole table, so it pauses too.
    const indices: string[] = [];
    let n = 0;
    for (const id of doc.nodes.keys()) {
      if (isArrayIndex(id)) indices.push(id);
      if (++n % KEYS_PER_PIECE === 0) yield '';
    }
    n = 0;
    for (const id of indices.length === 0 ? doc.nodes.keys() : withFirst(doc.nodes, indices)) {
      // The reader refuses a topic without an identifier; a save that fails keeps the file that opens.
      if (id === '') throw new Error(UNNAMED_TOPIC);
      s += `${n === 0 ? '{' : ','}${PAD[3]}${q(id)}: ${topicText(id, doc.nodes.get(id)!)}`;
      if (++n % TOPICS_PER_PIECE === 0) {
        yield s;
        s = '';
      }
    }
    s += `${PAD[2]}}`;
  }
  s += `,${PAD[2]}"summaries": ${tableText(doc.summaries)},${PAD[2]}"boundaries": ${tableText(doc.boundaries)}`;
  s += `,${PAD[2]}"relationships": ${tableText(doc.relationships)},${PAD[2]}"layout": ${q(doc.layout)}${PAD[1]}},`;
  s += `${PAD[1]}"viewHints": ${valueText(hintsRecord(options.hints), 1)}`;
  if (options.ai !== undefined) s += member('ai', options.ai, 1, '', ',');
  yield `${s}\n}`;
}

const TOPICS_PER_PIECE = 250;
const UNNAMED_TOPIC = 'A topic of this map has no identifier, so the map cannot be saved.';
const KEYS_PER_PIECE = 5000;
/** Line breaks with the indent of each depth. */
export const PAD = ['\n', '\n ', '\n  ', '\n   ', '\n    ', '\n     '] as const;

export const q = (text: string): string => JSON.stringify(text);

/** Any JSON value as it appears at `depth`; undefined where `JSON.stringify` leaves the value out. */
function valueText(value: unknown, depth: 1 | 3 | 4): string | undefined {
  const text = JSON.stringify(value, null, 1) as string | undefined;
  // Line breaks occur only between tokens (strings escape theirs), so indenting is a replacement.
  return text === undefined || !text.includes('\n') ? text : text.replaceAll('\n', PAD[depth]);
}

/** One key and value of an object whose keys sit at `depth`; empty when the value is left out. */
function member(key: string, value: unknown, depth: 1 | 3 | 4, after: string, before = ''): string {
  const v = valueText(value, depth);
  return v === undefined ? '' : `${before}${PAD[depth]}${q(key)}: ${v}${after}`;
}

function textList(list: readonly string[]): string {
  if (list.length === 0) return '[]';
  let s = '[';
  for (let i = 0; i < list.length; i++) s += `${i === 0 ? '' : ','}${PAD[5]}${q(list[i]!)}`;
  return `${s}${PAD[4]}]`;
}

/** A topic object at depth 3: its extra keys first, then its own fields. */
function topicText(id: string, t: Topic): string {
  let s = '{';
  if (t.extra) for (const k of Object.keys(t.extra)) if (!rules.TOPIC_RESERVED_KEYS.has(k)) s += member(k, t.extra[k], 4, ',');
  s += `${PAD[4]}"id": ${q(id)},${PAD[4]}"parentId": ${t.parentId === null ? 'null' : q(t.parentId)}`;
  s += `,${PAD[4]}"childIds": ${textList(t.childIds)},${PAD[4]}"title": ${q(t.title)}`;
  s += `,${PAD[4]}"tags": ${textList(t.tags)},${PAD[4]}"collapsed": ${t.collapsed ? 'true' : 'false'}`;
  if (t.notes !== undefined) s += `,${PAD[4]}"notes": ${q(t.notes)}`;
  if (t.href !== undefined) s += `,${PAD[4]}"href": ${q(t.href)}`;
  if (t.image !== undefined) {
    const { src, w, h } = t.image;
    s += `,${PAD[4]}"image": {${PAD[5]}"src": ${q(src)},${PAD[5]}"w": ${JSON.stringify(w)},${PAD[5]}"h": ${JSON.stringify(h)}${PAD[4]}}`;
  }
  if (t.task !== undefined) s += member('task', t.task, 4, '', ',');
  if (t.priority !== undefined) s += `,${PAD[4]}"priority": ${JSON.stringify(t.priority)}`;
  return `${s}${PAD[3]}}`;
}

/** A table of summaries, boundaries or relationships at depth 2. */
function tableText(m: ReadonlyMap<string, unknown>): string {
  let s = '';
  for (const id of objectKeyOrder(m)) s += member(id, m.get(id), 3, '', s === '' ? '' : ',');
  return s === '' ? '{}' : `{${s}${PAD[2]}}`;
}

/**
 * The keys of a table in the order an object built from it would list them: keys that are array
 * indices first, ascending, then the others in the table's order.
 */
function objectKeyOrder(m: ReadonlyMap<string, unknown>): Iterable<string> {
  const indices = [...m.keys()].filter(isArrayIndex);
  return indices.length === 0 ? m.keys() : withFirst(m, indices);
}

/** The table's keys with the given array-index keys first, ascending. */
function withFirst(m: ReadonlyMap<string, unknown>, indices: string[]): string[] {
  const first = new Set(indices.sort((a, b) => Number(a) - Number(b)));
  return [...first, ...[...m.keys()].filter((k) => !first.has(k))];
}

function isArrayIndex(k: string): boolean {
  const c = k.charCodeAt(0);
  if (c < 48 || c > 57 || (c === 48 && k.length > 1) || k.length > 10) return false;
  for (let i = 1; i < k.length; i++) {
    const d = k.charCodeAt(i);
    if (d < 48 || d > 57) return false;
  }
  return Number(k) < 4294967295;
}


function hintsRecord(h: ViewHints | undefined): JsonValue {
  const out: Record<string, JsonValue> = {};
  if (h?.mode !== undefined) out.mode = h.mode;
  if (h?.zoom !== undefined) out.zoom = { x: h.zoom.x, y: h.zoom.y, k: h.zoom.k };
  return out;
}
