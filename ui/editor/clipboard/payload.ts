// The clipboard's form of copied branches: a subtree payload that pastes back with every field, and
// its indented plain-text outline for any other program. Text pasted from elsewhere becomes a payload
// through the plain outline rule here (or the Markdown reader). A payload read from the clipboard is
// outside input: it is rebuilt with the map file's own field and tree rules before it is inserted.
import { LimitError, MAX_DEPTH, createTopic, newId, topLevelIds, topicCap, type MapDocument, type Topic } from '../model';
import { readMapValueSteps } from '../../library/mapFile';
import { parseJsonSteps } from '../../library/jsonSlices';
import { isPlainObject } from '../../platform/plainObject';
import { runToEnd } from '../../platform/slices';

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
  const rootIds: string[] = [];
  // One walk, in preorder, takes each topic below a top once; its depth is kept for the outline.
  // A copy of the root takes the whole map: its lists are made at that size at once, as growing a
  // list of many thousands makes it anew, in fresh memory, at every step.
  const size = tops.length === 1 && tops[0] === doc.rootId ? doc.nodes.size : 0;
  const walk: Walk = { ids: new Array<string>(size), topics: new Array<Topic>(size), depths: new Array<number>(size), indexKeys: false };
  let count = 0;
  const stack: string[] = [];
  const depths: number[] = [];
  for (const top of tops) {
    stack.push(top);
    depths.push(0);
    while (stack.length > 0) {
      const id = stack.pop()!;
      const depth = depths.pop()!;
      let c = doc.nodes.get(id);
      if (!c || (depth > 0 && id === top)) continue;
      if (depth === 0) {
        rootIds.push(id);
        if (c.parentId !== null) c = { ...c, parentId: null };
      }
      if (!walk.indexKeys && isDigit(id.charCodeAt(0)) && isArrayIndex(id)) walk.indexKeys = true;
      walk.ids[count] = id;
      walk.topics[count] = c;
      walk.depths[count] = depth;
      count++;
      for (let i = c.childIds.length - 1; i >= 0; i--) {
        stack.push(c.childIds[i]!);
        depths.push(depth + 1);
      }
    }
  }
  if (count < size) walk.ids.length = walk.topics.length = walk.depths.length = count;
  // The table is made when first read: a copy writes the JSON and the outline from the walk, and
  // only a paste of the remembered copy or a duplicate reads it.
  let nodes: Record<string, Topic> | undefined;
  const payload: SubtreePayload = {
    format: PAYLOAD_FORMAT,
    version: 1,
    rootIds,
    get nodes() {
      return (nodes ??= tableOf(walk, 0, walk.ids.length));
    },
  };
  Object.defineProperty(payload, WALK, { value: walk });
  return payload;
}

/**
 * A payload's topics in preorder, each under the identifier it was reached by, and whether one of
 * those reads as an array index.
 */
interface Walk extends Preorder {
  readonly ids: string[];
  indexKeys: boolean;
}

/** Topics in preorder, each with its depth below its top topic. */
interface Preorder {
  readonly topics: Topic[];
  readonly depths: number[];
}

/**
 * The walk that made a payload from a document (payloads never change), on the payload itself where
 * no spread or JSON sees it: kept in a weak table, it would outlive the payload until the engine's
 * next full collection.
 */
const WALK = Symbol('walk');

function walkOfPayload(payload: SubtreePayload): Walk | undefined {
  return (payload as { [WALK]?: Walk })[WALK];
}

/** The walk's topics from `from` to `to` keyed by identifier, in its order. */
function tableOf({ ids, topics }: Walk, from: number, to: number): Record<string, Topic> {
  const table = Object.create(null) as Record<string, Topic>;
  for (let i = from; i < to; i++) table[ids[i]!] = topics[i]!;
  return table;
}

/**
 * Topics of a piece of the topic table whose JSON is written at once: the engine fills a table of
 * a few thousand keys many times faster than one of a whole map's, and the JSON of such a piece is
 * large enough to be made outside the space of short-lived values, where it would be copied by
 * every collection until the payload's text is done.
 */
const TABLE_PIECE = 2048;

/**
 * The JSON of the walk's topic table, the same text as the whole table's, written a piece at a
 * time. Null when an identifier reads as an array index: a table lists those first, so only the
 * whole table gives their order.
 */
function tableJson(walk: Walk): string | null {
  if (walk.indexKeys) return null;
  const n = walk.ids.length;
  let json = '{';
  for (let from = 0; from < n; from += TABLE_PIECE) {
    const piece = JSON.stringify(tableOf(walk, from, Math.min(n, from + TABLE_PIECE)));
    json += `${from === 0 ? '' : ','}${piece.slice(1, -1)}`;
  }
  return `${json}}`;
}

function isDigit(code: number): boolean {
  return code >= 48 && code <= 57;
}

/** Whether a key is one that an object orders as an array index: 0 to 2^32 - 2, written canonically. */
function isArrayIndex(key: string): boolean {
  return /^(?:0|[1-9][0-9]{0,9})$/.test(key) && Number(key) < 2 ** 32 - 1;
}

/**
 * The indented plain-text outline of topics in preorder: two spaces a level, "- ", a task box, the
 * title on one line. Written only when asked for and not kept: a text added to a line at a time is
 * two small strings a topic in the engine, and every collection that comes while they live copies
 * them all (writing a large payload's JSON brings several), so a copy writes it after the JSON.
 */
function outlineOf({ topics, depths }: Preorder): string {
  const pads: string[] = [''];
  let text = '';
  for (let i = 0; i < topics.length; i++) {
    const t = topics[i]!;
    const depth = depths[i]!;
    const box = t.task ? (t.task.checked ? '[x] ' : '[ ] ') : '';
    const title = t.title.includes('\n') ? t.title.replaceAll('\n', ' ') : t.title;
    const pad = (pads[depth] ??= '  '.repeat(depth));
    text += `${i === 0 ? '' : '\n'}${pad}- ${box}${title}`;
  }
  return text;
}

/** The copied branches of a selection: its top topics, the root only when it is all that is given. */
export function copyPayload(doc: MapDocument, ids: readonly string[]): SubtreePayload {
  let tops = topLevelIds(doc, ids);
  if (!(ids.length === 1 && ids[0] === doc.rootId)) tops = tops.filter((id) => id !== doc.rootId);
  return payloadOfForest(doc, tops);
}

/** The indented plain-text outline: two spaces a level, "- ", a task box, the title on one line. */
export function payloadText(payload: SubtreePayload): string {
  return outlineOf(walkOfPayload(payload) ?? preorderOf(payload));
}

/** The topics of a payload's branches in preorder, through its links. */
function preorderOf(payload: SubtreePayload): Preorder {
  const walk: Preorder = { topics: [], depths: [] };
  const nodes = payload.nodes;
  const ids: string[] = [];
  const depths: number[] = [];
  for (let i = payload.rootIds.length - 1; i >= 0; i--) {
    ids.push(payload.rootIds[i]!);
    depths.push(0);
  }
  while (ids.length > 0) {
    const id = ids.pop()!;
    const depth = depths.pop()!;
    const t = Object.hasOwn(nodes, id) ? nodes[id] : undefined;
    if (!t) continue;
    walk.topics.push(t);
    walk.depths.push(depth);
    for (let i = t.childIds.length - 1; i >= 0; i--) {
      ids.push(t.childIds[i]!);
      depths.push(depth + 1);
    }
  }
  return walk;
}

/** The payload with every topic under a new identifier; links to topics outside it are dropped. */
export function renewIds(payload: SubtreePayload): RenewedForest {
  return runToEnd(renewIdsSteps(payload));
}

/** Topics handled between two chances to yield. */
const TOPICS_PER_STEP = 512;

/** What `renewIds` does, in steps for a caller that works in slices. */
export function* renewIdsSteps(payload: SubtreePayload): Generator<void, RenewedForest, undefined> {
  const has = (id: string | null): id is string => id !== null && Object.hasOwn(payload.nodes, id);
  const fresh = new Map<string, string>();
  let made = 0;
  for (const id of Object.keys(payload.nodes)) {
    fresh.set(id, newId());
    if (++made % TOPICS_PER_STEP === 0) yield;
  }
  const nodes = Object.create(null) as Record<string, Topic>;
  let n = 0;
  for (const [id, nid] of fresh) {
    const t = payload.nodes[id]!;
    nodes[nid] = createTopic({
      ...t,
      id: nid,
      parentId: has(t.parentId) ? fresh.get(t.parentId)! : null,
      childIds: t.childIds.filter(has).map((c) => fresh.get(c)!),
    });
    if (++n % TOPICS_PER_STEP === 0) yield;
  }
  // A top identifier without its topic is skipped, so only whole subtrees are inserted.
  const rootIds = payload.rootIds.filter(has).map((id) => fresh.get(id)!);
  return { rootIds, nodes };
}

/**
 * A payload written by this program, or null. It is rebuilt through the map file's reader: the same
 * field checks and the same repair of missing, repeated and cyclic links as a stored map, so nothing
 * a foreign writer put there reaches the document unchecked. Refused with a `LimitError` when it
 * holds more topics than `room` (counted before they are parsed) or branches deeper than a map may
 * hold, which the reader would otherwise cut off.
 */
export function parsePayload(text: string, room: number = topicCap()): SubtreePayload | null {
  return runToEnd(payloadSteps(text, room));
}

/** What `parsePayload` does, in steps for a caller that works in slices. */
export function* payloadSteps(text: string, room: number = topicCap()): Generator<void, SubtreePayload | null, undefined> {
  if (!text.startsWith(PAYLOAD_START)) return null;
  let value: unknown;
  let count = 0;
  try {
    // The topics are counted as the parse comes to them, and the parse stops at the first too many.
    value = yield* parseJsonSteps(text, {
      pieceDepth: 1,
      member: (key) => {
        if (key === 'nodes' && ++count > room) throw new LimitError('topics');
      },
    });
  } catch (e) {
    if (e instanceof LimitError) throw e;
    return null;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  if (v.format !== PAYLOAD_FORMAT || !Array.isArray(v.rootIds)) return null;
  if (typeof v.nodes !== 'object' || v.nodes === null || Array.isArray(v.nodes)) return null;
  return yield* checkedPayloadSteps(v.rootIds, v.nodes as Record<string, unknown>);
}

/** The parsed payload's topics (its own: they are changed in place) read as a map under a stand-in root. */
function* checkedPayloadSteps(rootIds: unknown[], nodes: Record<string, unknown>): Generator<void, SubtreePayload | null, undefined> {
  let holder = newId();
  while (Object.hasOwn(nodes, holder)) holder = newId();
  const tops: string[] = [];
  const seen = new Set<string>();
  for (const id of rootIds) {
    if (typeof id !== 'string' || seen.has(id) || !Object.hasOwn(nodes, id)) continue;
    const t = nodes[id];
    seen.add(id);
    tops.push(id);
    if (isPlainObject(t)) t.parentId = holder;
  }
  if ((yield* pastedHeight(nodes, tops)) + 1 > MAX_DEPTH) throw new LimitError('depth');
  // The reader repairs what it reads in place: the stand-in root gets a list of its own.
  nodes[holder] = { id: holder, parentId: null, childIds: tops.slice(), title: '', tags: [], collapsed: false };
  let read: readonly Topic[];
  try {
    read = (yield* readMapValueSteps({ format: 'trellune', version: 1, document: { id: holder, rootId: holder, nodes, layout: 'balanced' } })).topics;
  } catch {
    return null;
  }
  const byId = new Map<string, Topic>();
  let n = 0;
  for (const t of read) {
    byId.set(t.id, t);
    if (++n % TOPICS_PER_STEP === 0) yield;
  }
  // Topics that belonged to no listed top topic were joined to the stand-in root; they are not pasted.
  return yield* forestSteps((id) => byId.get(id), tops.filter((id) => byId.get(id)?.parentId === holder));
}

/**
 * How many levels the pasted branches reach below their top topics, through the links the map
 * file's reader keeps (a listed child that names its lister as its parent, each once): the reader
 * would cut off what lies deeper than a map may hold, so such a payload is refused instead.
 */
function* pastedHeight(nodes: Record<string, unknown>, tops: readonly string[]): Generator<void, number, undefined> {
  const parentOf = (t: unknown): unknown => (typeof t === 'object' && t !== null ? (t as Record<string, unknown>).parentId : undefined);
  const childrenOf = (t: unknown): unknown => (typeof t === 'object' && t !== null ? (t as Record<string, unknown>).childIds : undefined);
  const seen = new Set<string>(tops);
  const ids = [...tops];
  const depths = ids.map(() => 0);
  let height = 0;
  let n = 0;
  while (ids.length > 0) {
    const id = ids.pop()!;
    const depth = depths.pop()!;
    if (depth > height) height = depth;
    const kids = childrenOf(nodes[id]);
    if (Array.isArray(kids)) {
      for (const c of kids) {
        if (typeof c !== 'string' || seen.has(c) || !Object.hasOwn(nodes, c) || parentOf(nodes[c]) !== id) continue;
        seen.add(c);
        ids.push(c);
        depths.push(depth + 1);
      }
    }
    if (++n % TOPICS_PER_STEP === 0) yield;
  }
  return height;
}

/** The payload of the branches of `tops` among the topics read from a payload, in steps; no outline text is made. */
function* forestSteps(get: (id: string) => Topic | undefined, tops: readonly string[]): Generator<void, SubtreePayload, undefined> {
  const nodes = Object.create(null) as Record<string, Topic>;
  const stack: string[] = [];
  let n = 0;
  for (const top of tops) {
    const t = get(top)!;
    nodes[top] = { ...t, parentId: null };
    // In preorder, as a copy lists them.
    for (let i = t.childIds.length - 1; i >= 0; i--) stack.push(t.childIds[i]!);
    while (stack.length > 0) {
      const id = stack.pop()!;
      const c = get(id);
      if (!c) continue;
      nodes[id] = c;
      for (let i = c.childIds.length - 1; i >= 0; i--) stack.push(c.childIds[i]!);
      if (++n % TOPICS_PER_STEP === 0) yield;
    }
  }
  return { format: PAYLOAD_FORMAT, version: 1, rootIds: tops.slice(), nodes };
}

/** The payload as the clipboard carries it: JSON without white space. */
export function payloadJson(payload: SubtreePayload): string {
  const walk = walkOfPayload(payload);
  const table = walk && tableJson(walk);
  if (!table) return JSON.stringify(payload);
  // The other members as the payload has them, then the table's text in place of an empty one.
  const head = JSON.stringify({ format: payload.format, version: payload.version, rootIds: payload.rootIds, nodes: {} });
  return `${head.slice(0, -3)}${table}}`;
}

const OUTLINE_LINE = /^(\s*)(?:(?:[-*+]|\d+[.)])\s+)?(?:\[([ xX])\]\s+)?(.*)$/;

/**
 * The lines of a text without their line ends ("\n", "\r\n" or a lone "\r"), read one at a time:
 * a long text is never held as a list of its lines, and reading a line makes nothing but the line.
 */
export class LineReader {
  private at = 0;
  private plain: boolean;

  constructor(private text: string) {
    this.plain = !text.includes('\r');
  }

  /** Reads `text` from its first line on: one reader can serve many texts in turn. */
  reset(text: string): void {
    this.text = text;
    this.at = 0;
    this.start = 0;
    this.end = 0;
    this.plain = !text.includes('\r');
  }

  /** Where the line that `next` found starts and ends in the text. */
  start = 0;
  end = 0;

  /** The next line; null once the last (empty after a final line end) was read. */
  read(): string | null {
    return this.next() ? this.text.slice(this.start, this.end) : null;
  }

  /** Finds the next line, as `start` and `end`; false once the last (empty after a final line end) was found. */
  next(): boolean {
    const { text, at } = this;
    const n = text.length;
    if (at > n) return false;
    let end: number;
    if (this.plain) {
      end = text.indexOf('\n', at);
      if (end < 0) end = n;
      this.at = end + 1;
    } else {
      end = at;
      while (end < n) {
        const c = text.charCodeAt(end);
        if (c === 10 || c === 13) break;
        end++;
      }
      this.at = end + (text.charCodeAt(end) === 13 && text.charCodeAt(end + 1) === 10 ? 2 : 1);
    }
    this.start = at;
    this.end = end;
    return true;
  }
}

/**
 * Plain text as an outline: one topic a non-blank line, nested by indentation. Refused with a
 * `LimitError` at the first line past `room` topics, before the rest is read.
 */
export function textToPayload(text: string, room: number = topicCap()): SubtreePayload | null {
  return runToEnd(textToPayloadSteps(text, room));
}

/** What `textToPayload` does, in steps for a caller that works in slices (a paste). */
export function* textToPayloadSteps(text: string, room: number = topicCap()): Generator<void, SubtreePayload | null, undefined> {
  const lines: string[] = [];
  let n = 0;
  const reader = new LineReader(text);
  for (let line = reader.read(); line !== null; line = reader.read()) {
    if (++n % TOPICS_PER_STEP === 0) yield;
    if (line.trim() === '') continue;
    if (lines.length === room) throw new LimitError('topics');
    lines.push(line);
  }
  if (lines.length === 0) return null;
  const made: { id: string; title: string; parentId: string | null; checked?: boolean }[] = [];
  const children = new Map<string, string[]>();
  const rootIds: string[] = [];
  const stack: { indent: number; id: string }[] = [];
  for (const raw of lines) {
    if (++n % TOPICS_PER_STEP === 0) yield;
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
    if (++n % TOPICS_PER_STEP === 0) yield;
    nodes[id] = createTopic({ id, title, parentId, childIds: children.get(id)!, ...(checked !== undefined ? { task: { checked } } : {}) });
  }
  return { format: PAYLOAD_FORMAT, version: 1, rootIds, nodes };
}
