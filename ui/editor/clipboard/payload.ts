// The clipboard's form of copied branches: a subtree payload that pastes back with every field, and
// its indented plain-text outline for any other program. Text pasted from elsewhere becomes a payload
// through the plain outline rule here (or the Markdown reader). A payload read from the clipboard is
// outside input: it is rebuilt with the map file's own field and tree rules before it is inserted.
import { createTopic, newId, topLevelIds, type MapDocument, type Topic } from '../model';
import { readMapFile } from '../../library/mapFile';

export const PAYLOAD_FORMAT = 'trellune-subtree';
/** How a written payload begins; `parsePayload` takes nothing else for one. */
const PAYLOAD_START = `{"format":"${PAYLOAD_FORMAT}"`;

export interface SubtreePayload {
  readonly format: typeof PAYLOAD_FORMAT;
  readonly version: 1;
  readonly rootIds: readonly string[];
  readonly nodes: Readonly<Record<string, Topic>>;
}

export interface RenewedForest {
  readonly rootIds: string[];
  readonly nodes: Record<string, Topic>;
}

/**
 * The subtrees of `tops`, in their order; the top topics have no parent. A document's topics are
 * immutable values, so the payload holds them as they are: it is a copy of the branches at this
 * moment however the map changes later.
 */
export function payloadOfForest(doc: MapDocument, tops: readonly string[]): SubtreePayload {
  const nodes = Object.create(null) as Record<string, Topic>;
  const rootIds: string[] = [];
  // One walk, in preorder, takes each topic below a top once and writes its outline line.
  const stack: string[] = [];
  const depths: number[] = [];
  const outline = new OutlineText();
  for (const top of tops) {
    const t = doc.nodes.get(top);
    if (!t) continue;
    rootIds.push(top);
    nodes[top] = t.parentId === null ? t : { ...t, parentId: null };
    outline.add(t, 0);
    for (let i = t.childIds.length - 1; i >= 0; i--) {
      stack.push(t.childIds[i]!);
      depths.push(1);
    }
    while (stack.length > 0) {
      const id = stack.pop()!;
      const depth = depths.pop()!;
      const c = doc.nodes.get(id);
      if (!c || id === top) continue;
      nodes[id] = c;
      outline.add(c, depth);
      for (let i = c.childIds.length - 1; i >= 0; i--) {
        stack.push(c.childIds[i]!);
        depths.push(depth + 1);
      }
    }
  }
  const payload: SubtreePayload = { format: PAYLOAD_FORMAT, version: 1, rootIds, nodes };
  outlines.set(payload, outline.text);
  return payload;
}

/** The outline text of payloads made from a document, written in the walk that made them (payloads never change). */
const outlines = new WeakMap<SubtreePayload, string>();

/** The indented plain-text outline, a line at a time: two spaces a level, "- ", a task box, the title on one line. */
class OutlineText {
  text = '';
  private readonly pads: string[] = [''];

  add(t: Topic, depth: number): void {
    const box = t.task ? (t.task.checked ? '[x] ' : '[ ] ') : '';
    const title = t.title.includes('\n') ? t.title.replaceAll('\n', ' ') : t.title;
    const pad = (this.pads[depth] ??= '  '.repeat(depth));
    this.text += `${this.text === '' ? '' : '\n'}${pad}- ${box}${title}`;
  }
}

/** The copied branches of a selection: its top topics, the root only when it is all that is given. */
export function copyPayload(doc: MapDocument, ids: readonly string[]): SubtreePayload {
  let tops = topLevelIds(doc, ids);
  if (!(ids.length === 1 && ids[0] === doc.rootId)) tops = tops.filter((id) => id !== doc.rootId);
  return payloadOfForest(doc, tops);
}

/** The indented plain-text outline: two spaces a level, "- ", a task box, the title on one line. */
export function payloadText(payload: SubtreePayload): string {
  const known = outlines.get(payload);
  if (known !== undefined) return known;
  const outline = new OutlineText();
  const ids: string[] = [];
  const depths: number[] = [];
  for (let i = payload.rootIds.length - 1; i >= 0; i--) {
    ids.push(payload.rootIds[i]!);
    depths.push(0);
  }
  while (ids.length > 0) {
    const id = ids.pop()!;
    const depth = depths.pop()!;
    const t = Object.hasOwn(payload.nodes, id) ? payload.nodes[id] : undefined;
    if (!t) continue;
    outline.add(t, depth);
    for (let i = t.childIds.length - 1; i >= 0; i--) {
      ids.push(t.childIds[i]!);
      depths.push(depth + 1);
    }
  }
  return outline.text;
}

/** The payload with every topic under a new identifier; links to topics outside it are dropped. */
export function renewIds(payload: SubtreePayload): RenewedForest {
  const has = (id: string | null): id is string => id !== null && Object.hasOwn(payload.nodes, id);
  const fresh = new Map<string, string>();
  for (const id of Object.keys(payload.nodes)) fresh.set(id, newId());
  const nodes = Object.create(null) as Record<string, Topic>;
  for (const [id, nid] of fresh) {
    const t = payload.nodes[id]!;
    nodes[nid] = createTopic({
      ...t,
      id: nid,
      parentId: has(t.parentId) ? fresh.get(t.parentId)! : null,
      childIds: t.childIds.filter(has).map((c) => fresh.get(c)!),
    });
  }
  // A top identifier without its topic is skipped, so only whole subtrees are inserted.
  const rootIds = payload.rootIds.filter(has).map((id) => fresh.get(id)!);
  return { rootIds, nodes };
}

/**
 * A payload written by this program, or null. It is rebuilt through the map file's reader: the same
 * field checks, the same repair of missing, repeated and cyclic links and the same depth limit as a
 * stored map, so nothing a foreign writer put there reaches the document unchecked.
 */
export function parsePayload(text: string): SubtreePayload | null {
  if (!text.startsWith(PAYLOAD_START)) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  if (v.format !== PAYLOAD_FORMAT || !Array.isArray(v.rootIds)) return null;
  if (typeof v.nodes !== 'object' || v.nodes === null || Array.isArray(v.nodes)) return null;
  return checkedPayload(v.rootIds, v.nodes as Record<string, unknown>);
}

function checkedPayload(rootIds: unknown[], raw: Record<string, unknown>): SubtreePayload | null {
  // The payload's forest hangs under a stand-in root for the reader, which then repairs it as a map.
  let holder = newId();
  while (Object.hasOwn(raw, holder)) holder = newId();
  const nodes: Record<string, unknown> = {};
  const tops: string[] = [];
  const seen = new Set<string>();
  for (const id of rootIds) {
    if (typeof id !== 'string' || seen.has(id) || !Object.hasOwn(raw, id)) continue;
    seen.add(id);
    tops.push(id);
  }
  for (const key of Object.keys(raw)) {
    const t = raw[key];
    const own = typeof t === 'object' && t !== null && !Array.isArray(t) ? { ...(t as Record<string, unknown>) } : t;
    if (seen.has(key) && typeof own === 'object' && own !== null) (own as Record<string, unknown>).parentId = holder;
    Object.defineProperty(nodes, key, { value: own, enumerable: true, writable: true, configurable: true });
  }
  nodes[holder] = { id: holder, parentId: null, childIds: tops, title: '', tags: [], collapsed: false };
  let doc: MapDocument;
  try {
    const file = { format: 'trellune', version: 1, document: { id: holder, rootId: holder, nodes, layout: 'balanced' } };
    doc = readMapFile(JSON.stringify(file)).doc;
  } catch {
    return null;
  }
  // Topics that belonged to no listed top topic were joined to the stand-in root; they are not pasted.
  return payloadOfForest(doc, tops.filter((id) => doc.nodes.get(id)?.parentId === holder));
}

/** The payload as the clipboard carries it: JSON without white space. */
export function payloadJson(payload: SubtreePayload): string {
  return JSON.stringify(payload);
}

const OUTLINE_LINE = /^(\s*)(?:(?:[-*+]|\d+[.)])\s+)?(?:\[([ xX])\]\s+)?(.*)$/;

/** Plain text as an outline: one topic a non-blank line, nested by indentation. */
export function textToPayload(text: string): SubtreePayload | null {
  const lines = text.replace(/\r\n?/g, '\n').split('\n').filter((l) => l.trim() !== '');
  if (lines.length === 0) return null;
  const made: { id: string; title: string; parentId: string | null; checked?: boolean }[] = [];
  const children = new Map<string, string[]>();
  const rootIds: string[] = [];
  const stack: { indent: number; id: string }[] = [];
  for (const raw of lines) {
    const m = OUTLINE_LINE.exec(raw.replaceAll('\t', '    '))!;
    const indent = m[1]!.length;
    while (stack.length > 0 && stack[stack.length - 1]!.indent >= indent) stack.pop();
    const parentId = stack[stack.length - 1]?.id ?? null;
    const id = newId();
    made.push({ id, title: m[3]!.trim(), parentId, ...(m[2] !== undefined ? { checked: m[2] !== ' ' } : {}) });
    children.set(id, []);
    if (parentId === null) rootIds.push(id);
    else children.get(parentId)!.push(id);
    stack.push({ indent, id });
  }
  const nodes = Object.create(null) as Record<string, Topic>;
  for (const { id, title, parentId, checked } of made) {
    nodes[id] = createTopic({ id, title, parentId, childIds: children.get(id)!, ...(checked !== undefined ? { task: { checked } } : {}) });
  }
  return { format: PAYLOAD_FORMAT, version: 1, rootIds, nodes };
}
