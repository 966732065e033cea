// The map file's checking reader: every field is checked against the model's rules and a failure
// names its key path; what can be repaired safely (a broken tree, dangling references, topics past
// the depth limit) is repaired and reported, and every key the reader does not know is kept.
import {
  depthsBelowRootSteps,
  isImageDataUrl,
  LAYOUT_KINDS,
  MAX_DEPTH,
  makeDocument,
  makeWholeDocument,
  rules,
  showsTitleAlone,
  topicCap,
  type Boundary,
  type JsonValue,
  type LayoutKind,
  type MapDocument,
  type PersistentMap,
  type Priority,
  type Relationship,
  type Summary,
  type Topic,
  type TopicImage,
  type TopicTask,
} from '../editor/model';
import type { FieldRule } from '../editor/model';
import { shownOrderOfPlaces, type ShownOrder } from '../editor/layout';
import { noteShownOrder } from '../editor/map/shown';
import { parseJsonSteps } from './jsonSlices';
import { runInSlices, runToEnd } from '../platform/slices';
import {
  MAP_FORMAT,
  MapFileError,
  TOP_KNOWN,
  TopicCapError,
  type ConversationArchive,
  type JsonRecord,
  type LoadedMap,
  type ViewHints,
  type ViewMode,
  type ZoomHint,
} from './mapFileFormat';

/** A structure violation at a key path. */
class Violation {
  constructor(
    readonly path: readonly string[],
    readonly message: string,
  ) {}
}

type Obj = Record<string, unknown>;

const isObj: (v: unknown) => v is Obj = rules.isPlainObject;

/** Walks one object by key; every check names its key path when it fails. */
class Checker {
  constructor(
    readonly value: Obj,
    private readonly parent: Checker | null = null,
    private readonly key = '',
  ) {}

  /** The key path of this object, built only when a check fails. */
  get path(): string[] {
    const out: string[] = [];
    for (let c: Checker | null = this; c?.parent; c = c.parent) out.push(c.key);
    return out.reverse();
  }

  fail(key: string | null, message: string, below: readonly string[] = []): never {
    throw new Violation(key === null ? this.path : [...this.path, key, ...below], message);
  }
  has(key: string): boolean {
    return Object.hasOwn(this.value, key) && this.value[key] !== undefined;
  }
  get(key: string): unknown {
    return this.has(key) ? this.value[key] : undefined;
  }
  /** The value under `key` when it obeys `rule`; a missing one fails unless optional. */
  field<T>(key: string, rule: FieldRule, optional = false): T | undefined {
    if (!this.has(key)) return optional ? undefined : this.fail(key, 'required');
    const v = this.value[key];
    const p = rule(v);
    if (p) this.fail(key, p.message, p.path);
    return v as T;
  }
  text(key: string, optional = false): string | undefined {
    return this.field<string>(key, rules.text, optional);
  }
  number(key: string, optional = false): number | undefined {
    return this.field<number>(key, rules.finiteNumber, optional);
  }
  object(key: string, optional = false): Checker | undefined {
    if (!this.has(key)) return optional ? undefined : this.fail(key, 'required');
    const v = this.value[key];
    if (!isObj(v)) return this.fail(key, 'expected an object');
    return new Checker(v, this, key);
  }
  oneOf<T extends JsonValue>(key: string, allowed: readonly T[], message: string): T | undefined {
    return this.field<T>(key, rules.oneOf(allowed, message), true);
  }
  /** The object's keys (`known` when the caller listed them already), once every value under them is found to be an object. */
  objectKeys(known?: string[]): string[] {
    const keys = known ?? Object.keys(this.value);
    for (const k of keys) if (!isObj(this.value[k])) throw new Violation([...this.path, k], 'expected an object');
    return keys;
  }
  /** The object's values, each an object with a checker of its own. */
  entries(): [string, Checker][] {
    return this.objectKeys().map((k) => [k, new Checker(this.value[k] as Obj, this, k)]);
  }
}

/** A topic as read, before the tree is repaired. */
interface RawTopic {
  id: string;
  parentId: string | null;
  childIds: string[];
  title: string;
  tags: string[];
  collapsed: boolean;
  notes?: string;
  href?: string;
  image?: TopicImage;
  task?: TopicTask;
  priority?: Priority;
  extra?: Record<string, JsonValue>;
}

interface Parsed {
  hints: ViewHints;
  createdAt?: string;
  document: Checker;
}

export function readMapFile(text: string): LoadedMap {
  return runToEnd(readSteps(text));
}

/**
 * What `readMapFile` does, in short tasks: a large map's text is parsed and its topics are checked
 * a few hundred at a time, so that the page stays responsive while it opens.
 */
export function readMapFileInSlices(text: string, budgetMs?: number): Promise<LoadedMap> {
  return runInSlices(readSteps(text), budgetMs);
}

/**
 * A read map as plain records, before its document is built: what a reader on another thread hands
 * over (a structured clone keeps every field; the document's tables would lose their kind).
 */
export interface MapParts {
  readonly id: string;
  readonly rootId: string;
  readonly layout: LayoutKind;
  /** The repaired topics, in the file's order. */
  readonly topics: readonly Topic[];
  /** True when every topic but the root is listed by its parent. */
  readonly whole: boolean;
  /**
   * The topics shown from the root in pre-order, by their places in `topics`, when the tree was
   * sound as read: the map's first walk is made of it.
   */
  readonly shown?: ShownOrder;
  readonly summaries: readonly Summary[];
  readonly boundaries: readonly Boundary[];
  readonly relationships: readonly Relationship[];
  readonly hints: ViewHints;
  readonly createdAt?: string;
  readonly extraTop: JsonRecord;
  readonly ai?: ConversationArchive;
  readonly aiDropped: boolean;
}

export interface PartsOptions {
  /** Parse the text in one piece, which is quicker, for a reader that runs the steps in one go (a worker). */
  readonly inOneGo?: boolean;
  /**
   * Called once the text is parsed and before anything is checked, with the titles of the topics
   * that look to show their title alone two or more levels below the root: their sizes can be
   * measured while the rest is read. A damaged file may give titles of topics it then refuses. A
   * file in the form the writer gives it is searched for them sooner by `writtenTitleSearch`.
   */
  readonly titlesFound?: (titles: string[]) => void;
  /**
   * Called as the topics pass their checks, in the file's order, a step of them at a time, with the
   * number of topics the file holds: a reader on another thread can hand them over while it checks
   * the rest. They are the records the read ends with, unless the read fails or the tree needs
   * repair; then `topicsRepaired` hears, before the read ends, which records it replaced or removed.
   */
  readonly topicsChecked?: (topics: readonly Topic[], total: number) => void;
  readonly topicsRepaired?: (repairs: TopicRepairs) => void;
}

/** What the tree repair did to topics `topicsChecked` had already given: records replaced and removed. */
export interface TopicRepairs {
  readonly changed: readonly Topic[];
  readonly removed: readonly string[];
}

/** The `MapParts` of a map file text, as steps of a generator; fails as `readMapFile` does. */
export function readPartsSteps(text: string, options: PartsOptions = {}): Generator<void, MapParts, undefined> {
  return partsSteps(text, options);
}

/**
 * Read parts whose topics may come as their table, built as they arrived; `records` then holds them
 * in the order they came, for the places of `shown`.
 */
export type ArrivedParts = Omit<MapParts, 'topics'> & { readonly topics: MapParts['topics'] | PersistentMap<Topic>; readonly records?: readonly Topic[] };

/** The loaded map of read parts. */
export function loadedMapOf(parts: ArrivedParts): LoadedMap {
  // A tree the repair left whole needs no search for topics their parents do not list.
  const doc = (parts.whole ? makeWholeDocument : makeDocument)({
    id: parts.id,
    rootId: parts.rootId,
    nodes: parts.topics,
    summaries: parts.summaries,
    boundaries: parts.boundaries,
    relationships: parts.relationships,
    layout: parts.layout,
  });
  const records = Array.isArray(parts.topics) ? (parts.topics as readonly Topic[]) : parts.records;
  if (parts.shown !== undefined && records !== undefined) noteShownOrder(doc, records, parts.shown);
  const out: {
    doc: MapDocument;
    hints: ViewHints;
    createdAt?: string;
    extraTop: JsonRecord;
    ai?: ConversationArchive;
    aiDropped: boolean;
  } = { doc, hints: parts.hints, extraTop: parts.extraTop, aiDropped: parts.aiDropped };
  if (parts.createdAt !== undefined) out.createdAt = parts.createdAt;
  if (parts.ai !== undefined) out.ai = parts.ai;
  return out;
}

/** Topics checked between two chances to yield. */
const TOPICS_PER_STEP = 256;

function* readSteps(text: string): Generator<void, LoadedMap, undefined> {
  return loadedMapOf(yield* partsSteps(text));
}

/**
 * What `readMapFile` does with a map file's value already parsed (a payload of copied topics made
 * into one): checks and repairs it the same way, in steps, and answers its parts, from which no
 * document is built. The value is the reader's own from then on.
 */
export function* readMapValueSteps(value: unknown): Generator<void, MapParts, undefined> {
  return yield* valueSteps(value, {});
}

function* partsSteps(text: string, options: PartsOptions = {}): Generator<void, MapParts, undefined> {
  let value: unknown;
  try {
    value = options.inOneGo ? (JSON.parse(text) as unknown) : yield* parseJsonSteps(text);
  } catch {
    throw new MapFileError('The file is not valid JSON.');
  }
  return yield* valueSteps(value, options);
}

function* valueSteps(value: unknown, { titlesFound, topicsChecked, topicsRepaired }: PartsOptions): Generator<void, MapParts, undefined> {
  if (!isObj(value) || value.format !== MAP_FORMAT) throw new MapFileError('Not a Trellune document.');
  if (typeof value.version === 'number' && value.version > 1) {
    throw new MapFileError(
      `This file was made by a newer Trellune (format v${String(value.version)}). Update the app to open it.`,
    );
  }
  // Listing the keys of a table of many topics is itself a pass over it: the titles and the check share one list.
  const nodes = isObj(value.document) && isObj(value.document.nodes) ? value.document.nodes : null;
  const nodeKeys = nodes ? Object.keys(nodes) : undefined;
  // Counted before anything is checked, measured or given on: the page then takes in none of them.
  if (nodeKeys !== undefined && nodeKeys.length > topicCap()) throw new TopicCapError(topicCap());
  if (titlesFound) titlesFound(nodes && nodeKeys ? plainTitles(nodes, nodeKeys, (value.document as Obj).rootId) : []);
  let read: ReadTopics;
  let parsed: Parsed;
  let docParts: { id: string; rootId: string; layout: LayoutKind };
  let extrasTables: { summaries: Summary[]; boundaries: Boundary[]; relationships: Relationship[] };
  try {
    parsed = checkTop(new Checker(value));
    const d = parsed.document;
    docParts = {
      id: d.text('id')!,
      rootId: d.text('rootId')!,
      layout: LAYOUT_KINDS.includes(d.get('layout') as LayoutKind) ? (d.get('layout') as LayoutKind) : 'balanced',
    };
    const checker = d.object('nodes')!;
    read = yield* readTopics(checker, docParts.rootId, topicsChecked, checker.value === nodes ? nodeKeys : undefined);
    extrasTables = readExtras(d);
  } catch (e) {
    if (e instanceof Violation) {
      const where = e.path.length === 0 ? 'file' : e.path.join(' › ');
      throw new MapFileError(`The file is damaged (${where}: ${e.message || 'invalid'}).`);
    }
    throw e;
  }
  if (!read.index.has(docParts.rootId)) throw new MapFileError('The file is damaged: the central topic is missing.');
  yield;
  // A sound tree, the usual case, is left as it was checked; only a damaged one is repaired, and
  // what was given on already is set right afterwards.
  let whole = true;
  let kept: readonly RawTopic[] = read.list;
  let has = (id: string): boolean => read.index.has(id);
  const shown = yield* isSoundTree(read, docParts.rootId);
  if (shown === null) {
    const topics = new Map(read.list.map((t) => [t.id, t]));
    const before = topicsChecked && topicsRepaired ? new Map([...topics].map(([id, t]) => [id, [t.parentId, t.childIds, t.childIds.length] as const])) : null;
    whole = yield* repairTree(topics, docParts.rootId);
    if (before) topicsRepaired!(repairsSince(before, topics));
    kept = [...topics.values()];
    has = (id) => topics.has(id);
  }
  yield;

  const ai = value.ai;
  const aiOk = ai !== undefined && isArchive(ai);
  const extraTop: Record<string, JsonValue> = {};
  for (const k of Object.keys(value)) if (!TOP_KNOWN.has(k)) put(extraTop, k, value[k] as JsonValue);

  const { summaries, boundaries, relationships } = extrasTables;
  const out: { -readonly [K in keyof MapParts]: MapParts[K] } = {
    ...docParts,
    topics: kept,
    whole,
    summaries: summaries.filter((s) => has(s.parentId)),
    boundaries: boundaries.filter((b) => has(b.nodeId)),
    relationships: relationships.filter((r) => has(r.fromId) && has(r.toId)),
    hints: parsed.hints,
    extraTop,
    aiDropped: ai !== undefined && !aiOk,
  };
  if (shown !== null) out.shown = shown;
  if (parsed.createdAt !== undefined) out.createdAt = parsed.createdAt;
  if (aiOk) out.ai = ai as ConversationArchive;
  return out;
}


/** The titles of the topics below the root's children that show nothing but their title, unchecked. */
function plainTitles(nodes: Obj, keys: readonly string[], rootId: unknown): string[] {
  const out: string[] = [];
  for (const id of keys) {
    const t = nodes[id];
    if (!isObj(t) || id === rootId || t.parentId === rootId || typeof t.title !== 'string') continue;
    if (showsTitleAlone(t)) out.push(t.title);
  }
  return out;
}

function checkTop(c: Checker): Parsed {
  const version = c.number('version', true);
  if (version !== undefined && !Number.isInteger(version)) c.fail('version', 'expected an integer');
  c.text('app', true);
  const createdAt = c.text('createdAt', true);
  c.text('modifiedAt', true);
  const document = c.object('document')!;
  const hints: { mode?: ViewMode; zoom?: ZoomHint } = {};
  const vh = c.object('viewHints', true);
  if (vh) {
    const mode = vh.oneOf<ViewMode>('mode', ['map', 'outline'], 'expected "map" or "outline"');
    if (mode !== undefined) hints.mode = mode;
    const zoom = vh.object('zoom', true);
    if (zoom) hints.zoom = { x: zoom.number('x')!, y: zoom.number('y')!, k: zoom.number('k')! };
  }
  // Unknown keys are kept and written back, so they must be writable: no deeper than the model allows.
  for (const k of Object.keys(c.value)) if (!TOP_KNOWN.has(k)) c.field(k, rules.jsonValue);
  const out: Parsed = { hints, document };
  if (createdAt !== undefined) out.createdAt = createdAt;
  return out;
}

export { isImageDataUrl };

const T = rules.TOPIC_RULES;

function* readTopics(
  nodes: Checker,
  rootId: string,
  checked?: (topics: readonly Topic[], total: number) => void,
  knownKeys?: string[],
): Generator<void, ReadTopics, undefined> {
  const list: RawTopic[] = [];
  const index = new Map<string, number>();
  const keys = nodes.objectKeys(knownKeys);
  let step: RawTopic[] = [];
  for (const key of keys) {
    const value = nodes.value[key] as Obj;
    const t = plainTopic(key, value) ?? checkedTopic(nodes, key, new Checker(value, nodes, key));
    // The root has no parent, whatever the file says; set now, it is final when it is given on.
    if (key === rootId) t.parentId = null;
    index.set(key, list.length);
    list.push(t);
    step.push(t);
    if (step.length === TOPICS_PER_STEP) {
      checked?.(step, keys.length);
      step = [];
      yield;
    }
  }
  if (step.length > 0) checked?.(step, keys.length);
  return { list, index };
}

/** The topics as read, in the file's order, and each identifier's place in that order. */
interface ReadTopics {
  readonly list: RawTopic[];
  readonly index: ReadonlyMap<string, number>;
}

/** The records the tree repair replaced (by parent, child list or its length) or removed, from their state before it. */
function repairsSince(before: ReadonlyMap<string, readonly [string | null, readonly string[], number]>, topics: ReadonlyMap<string, RawTopic>): TopicRepairs {
  const changed: Topic[] = [];
  const removed: string[] = [];
  for (const [id, [parentId, childIds, count]] of before) {
    const t = topics.get(id);
    if (t === undefined) removed.push(id);
    else if (t.parentId !== parentId || t.childIds !== childIds || t.childIds.length !== count) changed.push(t);
  }
  return { changed, removed };
}

/**
 * What `checkedTopic` makes of a topic with only the fields most topics have, each of its kind,
 * found without a checker per field; null for any other topic, which `checkedTopic` then reads.
 */
function plainTopic(key: string, v: Obj): RawTopic | null {
  const { id, parentId, childIds, title, tags, collapsed, notes, href } = v;
  if (key === '' || typeof id !== 'string' || id === '' || (parentId !== null && typeof parentId !== 'string') || typeof title !== 'string') return null;
  if (!isTextList(childIds) || (tags !== undefined && !isTextList(tags)) || (collapsed !== undefined && typeof collapsed !== 'boolean')) return null;
  if ((notes !== undefined && typeof notes !== 'string') || (href !== undefined && typeof href !== 'string')) return null;
  // Any other key (an image, a task, a priority or a key of its own) is left to the full check.
  let keys = 0;
  let written = true;
  for (const k in v) {
    if (!Object.hasOwn(v, k)) continue;
    written &&= k === WRITTEN_ORDER[keys];
    keys++;
  }
  const fields = 4 + +(tags !== undefined) + +(collapsed !== undefined) + +(notes !== undefined) + +(href !== undefined);
  if (keys !== fields) return null;
  // A topic as the writer writes it is already the record made below, keys in order: it is taken
  // as it was parsed (the parsed value is this reader's own), which spares a copy of every topic.
  if (written && keys === WRITTEN_ORDER.length && id === key) return v as unknown as RawTopic;
  const t: RawTopic = { id: key, parentId, childIds: childIds.slice(), title, tags: tags?.slice() ?? [], collapsed: collapsed ?? false };
  if (notes !== undefined) t.notes = notes;
  if (href !== undefined) t.href = href;
  return t;
}

/** The keys of a topic with nothing but its usual fields, in the order the writer writes them. */
const WRITTEN_ORDER = ['id', 'parentId', 'childIds', 'title', 'tags', 'collapsed'] as const;

function isTextList(v: unknown): v is string[] {
  return rules.textList(v) === null;
}

/** A topic checked field by field: the first field that breaks its rule fails the read with its key path. */
function checkedTopic(nodes: Checker, key: string, c: Checker): RawTopic {
  // The key is the identifier, and an empty identifier is refused wherever it is written.
  if (key === '') nodes.fail(null, 'a topic is stored under an empty key');
  c.field('id', T.id!);
  const t: RawTopic = {
    id: key,
    parentId: c.field<string | null>('parentId', T.parentId!)!,
    childIds: c.field<string[]>('childIds', T.childIds!)!.slice(),
    title: c.field<string>('title', T.title!)!,
    tags: c.field<string[]>('tags', T.tags!, true)?.slice() ?? [],
    collapsed: c.field<boolean>('collapsed', T.collapsed!, true) ?? false,
  };
  const notes = c.field<string>('notes', T.notes!, true);
  if (notes !== undefined) t.notes = notes;
  const href = c.field<string>('href', T.href!, true);
  if (href !== undefined) t.href = href;
  const image = c.field<TopicImage>('image', T.image!, true);
  // Any other source could make the page fetch from elsewhere; such an image is dropped.
  if (image && isImageDataUrl(image.src)) t.image = { src: image.src, w: image.w, h: image.h };
  const task = c.field<TopicTask>('task', T.task!, true);
  if (task) t.task = task.progress === undefined ? { checked: task.checked } : { checked: task.checked, progress: task.progress };
  const priority = c.field<Priority>('priority', T.priority!, true);
  if (priority !== undefined) t.priority = priority;
  let extra: Record<string, JsonValue> | undefined;
  const fileExtra = c.get('extra');
  for (const source of isObj(fileExtra) ? [fileExtra, c.value] : [c.value]) {
    for (const k of Object.keys(source)) {
      if (rules.TOPIC_RESERVED_KEYS.has(k)) continue;
      const p = rules.jsonValue(source[k]);
      if (p) c.fail(k, p.message, p.path);
      put((extra ??= {}), k, source[k] as JsonValue);
    }
  }
  if (extra) t.extra = extra;
  return t;
}

/** Every record of one table of cross-branch elements, each checked field by field; `build` keeps the known keys. */
function readTable<R>(d: Checker, name: string, table: rules.FieldRules, required: readonly string[], build: (key: string, c: Checker) => R): R[] {
  const out: R[] = [];
  for (const [key, c] of d.object(name, true)?.entries() ?? []) {
    for (const field of Object.keys(table)) c.field(field, table[field]!, !required.includes(field));
    out.push(build(key, c));
  }
  return out;
}

function readExtras(d: Checker): { summaries: Summary[]; boundaries: Boundary[]; relationships: Relationship[] } {
  const text = (c: Checker, key: string) => c.get(key) as string;
  return {
    summaries: readTable(d, 'summaries', rules.SUMMARY_RULES, ['id', 'parentId', 'fromId', 'toId'], (key, c) => ({
      id: key,
      parentId: text(c, 'parentId'),
      fromId: text(c, 'fromId'),
      toId: text(c, 'toId'),
      title: (c.get('title') as string | undefined) ?? '',
    })),
    boundaries: readTable(d, 'boundaries', rules.BOUNDARY_RULES, ['id', 'nodeId'], (key, c): Boundary => {
      const label = c.get('label') as string | undefined;
      return label === undefined ? { id: key, nodeId: text(c, 'nodeId') } : { id: key, nodeId: text(c, 'nodeId'), label };
    }),
    relationships: readTable(d, 'relationships', rules.RELATIONSHIP_RULES, ['id', 'fromId', 'toId'], (key, c): Relationship => {
      const r = { id: key, fromId: text(c, 'fromId'), toId: text(c, 'toId'), bend: (c.get('bend') as number | undefined) ?? 60 };
      const label = c.get('label') as string | undefined;
      return label === undefined ? r : { ...r, label };
    }),
  };
}

/**
 * Makes topics that `isSoundTree` found are not yet one tree under the root one tree, in time linear
 * in their number: child lists only hold children that point back, each once; lost topics join the
 * root; parent cycles and topics deeper than `MAX_DEPTH` are removed. The reading cleared the root's
 * parent, so no child list can keep it and close a loop through it. Answers whether every topic but
 * the root is now listed by its parent. One walk down from the root finds most depths: only topics
 * it does not reach are followed up their parents.
 */
function* repairTree(topics: Map<string, RawTopic>, rootId: string): Generator<void, boolean, undefined> {
  const root = topics.get(rootId)!;
  // A topic can only be listed by its own parent, so one set finds every repeat.
  const listed = new Set<string>();
  let count = 0;
  // Each pass over the topics pauses now and then: the topics are this reader's own meanwhile.
  const pause = (): boolean => ++count % REPAIRED_PER_STEP === 0;
  for (const t of topics.values()) {
    const kids = t.childIds;
    for (let k = 0; k < kids.length; k++) {
      const c = kids[k]!;
      if (!listed.has(c) && topics.get(c)?.parentId === t.id) {
        listed.add(c);
        continue;
      }
      // A child that does not belong here: the list is rebuilt from this one on, without it.
      const kept = kids.slice(0, k);
      for (let j = k + 1; j < kids.length; j++) {
        const o = kids[j]!;
        if (!listed.has(o) && topics.get(o)?.parentId === t.id) {
          listed.add(o);
          kept.push(o);
        }
      }
      t.childIds = kept;
      break;
    }
    if (pause()) yield;
  }
  // Down from the root through the lists, which now only hold children pointing back: each topic
  // is met once, at the depth its parents give it.
  const depth = new Map<string, number>([[rootId, 0]]);
  const stack = [rootId];
  while (stack.length > 0) {
    const id = stack.pop()!;
    const below = depth.get(id)! + 1;
    for (const c of topics.get(id)!.childIds) {
      depth.set(c, below > MAX_DEPTH ? Infinity : below);
      stack.push(c);
    }
    if (pause()) yield;
  }
  if (depth.size < topics.size) {
    for (const t of topics.values()) {
      if (pause()) yield;
      if (depth.has(t.id)) continue;
      if (t.parentId === null || !topics.has(t.parentId)) {
        t.parentId = rootId;
        root.childIds.push(t.id);
      }
    }
    yield* depthsBelowRootSteps(topics, rootId, MAX_DEPTH, depth);
  }
  let removed = false;
  for (const [id, d] of depth) {
    if (d !== Infinity) continue;
    topics.delete(id);
    removed = true;
  }
  yield;
  // Every listed child points back at its parent and is listed once, so the lists cover every
  // topic but the root exactly when they hold that many.
  let listedCount = 0;
  for (const t of topics.values()) {
    if (removed && t.childIds.some((c) => !topics.has(c))) t.childIds = t.childIds.filter((c) => topics.has(c));
    listedCount += t.childIds.length;
    if (pause()) yield;
  }
  return listedCount === topics.size - 1;
}

/** Topics a pass of the tree repair visits between two chances to yield. */
const REPAIRED_PER_STEP = 1024;

/**
 * Whether the topics already are the tree `repairTree` would make, found without changing them:
 * every listed child points back at the topic listing it and is listed once, every topic but the
 * root is listed, and following parents up from any topic reaches the root within `MAX_DEPTH`. It
 * works on places in the file's order, so the usual sound map costs one lookup per listed child.
 * Answers the topics shown from the root in pre-order, found from the same places (the page then
 * need not walk the tree by identifiers once more), or null for a tree that is not sound.
 */
function* isSoundTree({ list, index }: ReadTopics, rootId: string): Generator<void, ShownOrder | null, undefined> {
  const n = list.length;
  // Each topic's parent by its place, -1 until a list names it.
  const parent = new Int32Array(n).fill(-1);
  // Each topic's children by their places, in their order, for the shown order answered.
  const kidStart = new Int32Array(n + 1);
  const kidPlaces = new Int32Array(n);
  let listed = 0;
  for (let i = 0; i < n; i++) {
    const t = list[i]!;
    const kids = t.childIds;
    kidStart[i] = listed;
    for (let k = 0; k < kids.length; k++) {
      const j = index.get(kids[k]!);
      if (j === undefined || parent[j] !== -1 || list[j]!.parentId !== t.id) return null;
      parent[j] = i;
      // Each place is listed once at most, and never the root's: fewer than n are listed.
      kidPlaces[listed + k] = j;
    }
    listed += kids.length;
    if ((i + 1) % REPAIRED_PER_STEP === 0) yield;
  }
  kidStart[n] = listed;
  // The root points at no parent, so it is never listed: the lists name every other topic once.
  if (listed !== n - 1) return null;
  // Depths up the parents, each found once: a chain that comes back on itself is a cycle.
  const UNKNOWN = -1;
  const ON_CHAIN = -2;
  const depth = new Int32Array(n).fill(UNKNOWN);
  depth[index.get(rootId)!] = 0;
  const chain: number[] = [];
  for (let i = 0; i < n; i++) {
    let at = i;
    while (depth[at] === UNKNOWN) {
      depth[at] = ON_CHAIN;
      chain.push(at);
      at = parent[at]!;
    }
    if (depth[at] === ON_CHAIN) return null;
    let d = depth[at]!;
    while (chain.length > 0) {
      if (++d > MAX_DEPTH) return null;
      depth[chain.pop()!] = d;
    }
    if ((i + 1) % REPAIRED_PER_STEP === 0) yield;
  }
  return shownOrderOfPlaces(index.get(rootId)!, kidStart, kidPlaces, (i) => list[i]!.collapsed);
}

/** The lenient check of a stored conversation archive: a failure drops the archive, not the map. */
function isArchive(v: unknown): boolean {
  if (!isObj(v) || v.version !== 1 || rules.jsonValue(v) !== null) return false;
  if (v.activeId !== null && typeof v.activeId !== 'string') return false;
  if (!Array.isArray(v.conversations)) return false;
  for (const c of v.conversations) {
    if (!isObj(c)) return false;
    if (typeof c.id !== 'string' || typeof c.model !== 'string') return false;
    if (!isFiniteNumber(c.createdAt) || !isFiniteNumber(c.updatedAt) || typeof c.resumable !== 'boolean') return false;
    if (c.lastSnapshotHash !== null && typeof c.lastSnapshotHash !== 'string') return false;
    if (!isObj(c.usage) || !Object.values(c.usage).every(isFiniteNumber)) return false;
    if (!Array.isArray(c.messages)) return false;
    for (const m of c.messages) {
      if (!isObj(m) || (m.role !== 'user' && m.role !== 'assistant') || !Array.isArray(m.content)) return false;
      if (m.meta !== undefined && !isObj(m.meta)) return false;
    }
  }
  return true;
}

function isFiniteNumber(v: unknown): boolean {
  return typeof v === 'number' && Number.isFinite(v);
}

/** Sets a key as an own property, also when it is "__proto__". */
export function put(o: Record<string, JsonValue>, key: string, value: JsonValue): void {
  if (key === '__proto__') Object.defineProperty(o, key, { value, enumerable: true, writable: true, configurable: true });
  else o[key] = value;
}
