// XMind workbooks: the first sheet of the JSON form (or of the older XML form) read into a new map's
// records (or the interchange tree) with its images, markers, summaries, boundaries and relationships;
// written as the JSON form with its manifest, metadata, image resources and an optional thumbnail.
import { DEFAULT_LAYOUT, LimitError, makeWholeDocument, newId, topicCap, type LayoutKind, type MapDocument, type Priority, type Topic, type TopicTask } from '../../editor/model';
import { MapFileError } from '../mapFile';
import { isPlainObject } from '../../platform/plainObject';
import { utf8Text } from '../utf8Text';
import { parseDataUrl, imageSize, svgSize, toBase64, wellFormedText, type PixelSize } from './bytes';
import {
  NO_IDS,
  TOO_DEEP,
  linkTables,
  makeTree,
  namedKeys,
  newRecord,
  ownTags,
  recordsToTopics,
  type InterchangeBoundary,
  type InterchangeRelationship,
  type InterchangeSummary,
  type InterchangeTopic,
  type InterchangeTree,
  type TreeLinks,
} from './tree';
import { attr, childrenOf, decodeXml, elements, firstElement, parseXml, textOf, type XmlNode } from './xml';
import { UnreadableEntry, ZipReader, writeZip } from './zip';

const NOT_ZIP = 'Not an XMind file (it is not a zip archive)';
const NO_CONTENT = 'Not an XMind file (no content.json or content.xml)';
const NO_SHEET = 'The XMind file has no sheet';
/** The display size of an SVG that states none. */
const DEFAULT_SVG_SIZE: PixelSize = { w: 240, h: 240 };

const TASK_READ: Record<string, number> = {
  'task-start': 0, 'task-oct': 0,
  'task-quarter': 25, 'task-3oct': 25,
  'task-half': 50, 'task-5oct': 50,
  'task-3quar': 75, 'task-7oct': 75,
  'task-done': 100,
};

function layoutOf(structure: string | undefined): LayoutKind | undefined {
  const s = structure ?? '';
  if (s.includes('logic.left')) return 'logic-left';
  if (s.includes('logic.right') || s.includes('fishbone') || s.includes('timeline')) return 'logic-right';
  if (s.includes('org-chart') || s.includes('org.chart')) return 'org';
  if (s.includes('tree.')) return 'directory';
  if (s.includes('.map')) return 'balanced';
  return undefined;
}

/** "(a,b)" with the smaller below the child count, as child positions; null for other ranges. */
function rangeOf(range: unknown, count: number): [number, number] | null {
  const m = typeof range === 'string' ? /^\(\s*(\d+)\s*,\s*(\d+)\s*\)$/.exec(range) : null;
  if (!m) return null;
  const a = Math.min(Number(m[1]), Number(m[2]));
  const b = Math.max(Number(m[1]), Number(m[2]));
  return a < count ? [a, Math.min(b, count - 1)] : null;
}

/** For each child position, the first position from it on not yet marked: each at first itself. */
function firstUnmarked(count: number): Int32Array {
  const next = new Int32Array(count + 1);
  for (let i = 0; i <= count; i++) next[i] = i;
  return next;
}

/** The first unmarked position from `i` on (`count` when none is left); the path walked is shortened. */
function nextUnmarked(next: Int32Array, i: number): number {
  let root = i;
  while (next[root] !== root) root = next[root]!;
  while (next[i] !== root) {
    const up = next[i]!;
    next[i] = root;
    i = up;
  }
  return root;
}

/**
 * What one topic of either form gives, before it becomes a record. A walk fills one of these again
 * for each topic (every field, each time), so that reading a topic allocates none.
 */
interface SourceTopic {
  id: string | undefined;
  title: string;
  notes: string | undefined;
  labels: readonly string[];
  href: string | undefined;
  /** From the markers: the first priority, the last task. */
  priority: Priority | undefined;
  task: TopicTask | undefined;
  folded: boolean;
  image: { src: string; width?: unknown; height?: unknown } | undefined;
  children: readonly unknown[];
  summaries: readonly { range: unknown; topicId: unknown }[];
  summaryTitles: ReadonlyMap<string, string>;
  boundaries: readonly { range: unknown; title: unknown }[];
}

const CHECKED: TopicTask = Object.freeze({ checked: true });
const UNCHECKED: TopicTask = Object.freeze({ checked: false });

/** One marker of a topic read into it, in the topic's order: the first priority holds, the last task. */
function readMarker(id: string, out: SourceTopic): void {
  // "priority-" and one digit, read without a match: a fifth of a large workbook's topics have a marker.
  const digit = id.length === 10 && id.startsWith('priority-') ? id.charCodeAt(9) - 48 : -1;
  if (digit >= 0 && digit <= 9) {
    if (out.priority === undefined) out.priority = Math.min(3, Math.max(1, digit)) as Priority;
  } else if (Object.hasOwn(TASK_READ, id)) {
    const v = TASK_READ[id]!;
    out.task = v === 100 ? CHECKED : v === 0 ? UNCHECKED : { checked: false, progress: v as TopicTask['progress'] & number };
  }
}

type Obj = Record<string, unknown>;
const isObj: (v: unknown) => v is Obj = isPlainObject;
// Asked of the key a `for...in` gives, the engine answers this one from the object's shape.
const hasOwn = Object.prototype.hasOwnProperty;
const get = (o: unknown, key: string): unknown => (isObj(o) && Object.hasOwn(o, key) ? o[key] : undefined);
/** Shared by every topic that lacks a list, so that a plain topic allocates none. */
const NONE: readonly never[] = Object.freeze([]);
const NO_TITLES: ReadonlyMap<string, string> = new Map();
const list = (v: unknown): readonly unknown[] => (Array.isArray(v) ? v : NONE);
const str = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);
/** A text the map shows: a JSON escape of half a surrogate pair would be a broken character, and is U+FFFD. */
const shown = (v: unknown): string | undefined => (typeof v === 'string' ? wellFormedText(v) : undefined);

function sourceRecord(): SourceTopic {
  return {
    id: undefined,
    title: '',
    notes: undefined,
    labels: NONE,
    href: undefined,
    priority: undefined,
    task: undefined,
    folded: false,
    image: undefined,
    children: NONE,
    summaries: NONE,
    summaryTitles: NO_TITLES,
    boundaries: NONE,
  };
}

const jsonId = (t: unknown): string | undefined => str(get(t, 'id'));
const xmlId = (t: unknown): string | undefined => attr(t as XmlNode, 'id');

/** Fills `out` afresh from a topic of the JSON form. */
function fromJson(t: unknown, out: SourceTopic): SourceTopic {
  out.id = undefined;
  out.title = '';
  out.notes = undefined;
  out.labels = NONE;
  out.href = undefined;
  out.priority = undefined;
  out.task = undefined;
  out.folded = false;
  out.image = undefined;
  out.children = NONE;
  out.summaries = NONE;
  out.summaryTitles = NO_TITLES;
  out.boundaries = NONE;
  if (!isObj(t)) return out;
  // The topic's own fields, each met once: a large workbook is read at the speed of its fields, not
  // of a lookup for every field a topic may have.
  for (const key in t) {
    if (!hasOwn.call(t, key)) continue;
    const v = t[key];
    switch (key) {
      case 'id':
        out.id = str(v);
        break;
      case 'title':
        out.title = shown(v) ?? '';
        break;
      case 'notes':
        out.notes = shown(get(get(v, 'plain'), 'content'));
        break;
      case 'labels': {
        const labels = list(v);
        let kept: string[] | undefined;
        for (let i = 0; i < labels.length; i++) {
          const l = labels[i];
          if (typeof l !== 'string') continue;
          const label = l.trim();
          if (label === '') continue;
          // A list made of its first label is as long as most topics' lists; an empty one pushed to would be made larger.
          if (kept === undefined) kept = [wellFormedText(label)];
          else kept.push(wellFormedText(label));
        }
        out.labels = kept ?? NONE;
        break;
      }
      case 'href':
        out.href = shown(v);
        break;
      case 'markers': {
        const markers = list(v);
        for (let i = 0; i < markers.length; i++) {
          const id = str(get(markers[i], 'markerId'));
          if (id !== undefined) readMarker(id, out);
        }
        break;
      }
      case 'branch':
        out.folded = v === 'folded';
        break;
      case 'image': {
        const src = str(get(v, 'src'));
        out.image = src === undefined ? undefined : { src, width: get(v, 'width'), height: get(v, 'height') };
        break;
      }
      case 'children': {
        out.children = list(get(v, 'attached'));
        let summaryTitles = NO_TITLES;
        const summary = list(get(v, 'summary'));
        for (let i = 0; i < summary.length; i++) {
          const s = summary[i];
          const id = str(get(s, 'id'));
          if (id === undefined) continue;
          if (summaryTitles === NO_TITLES) summaryTitles = new Map<string, string>();
          (summaryTitles as Map<string, string>).set(id, shown(get(s, 'title')) ?? '');
        }
        out.summaryTitles = summaryTitles;
        break;
      }
      case 'summaries': {
        const summaries = list(v);
        out.summaries = summaries.length === 0 ? NONE : summaries.map((s) => ({ range: get(s, 'range'), topicId: get(s, 'topicId') }));
        break;
      }
      case 'boundaries': {
        const boundaries = list(v);
        out.boundaries = boundaries.length === 0 ? NONE : boundaries.map((b) => ({ range: get(b, 'range'), title: get(b, 'title') }));
        break;
      }
    }
  }
  return out;
}

function fromXml(t: XmlNode, out: SourceTopic): SourceTopic {
  const topicsOf = (type: string): XmlNode[] =>
    elements(t, 'children').flatMap((c) => elements(c, 'topics').filter((g) => attr(g, 'type') === type)).flatMap((g) => elements(g, 'topic'));
  const summaryTitles = new Map<string, string>();
  for (const s of topicsOf('summary')) {
    const id = attr(s, 'id');
    if (id !== undefined) summaryTitles.set(id, titleOfXml(s));
  }
  const img = elements(t, 'img')[0] ?? elements(t, 'xhtml:img')[0];
  const plain = elements(t, 'notes').flatMap((n) => elements(n, 'plain'))[0];
  const src = img ? attr(img, 'src') : undefined;
  out.id = xmlId(t);
  out.title = titleOfXml(t);
  out.notes = plain ? textOf(plain) : undefined;
  out.labels = elements(t, 'labels').flatMap((l) => elements(l, 'label')).map(textOf).filter((l) => l.trim() !== '');
  out.href = attr(t, 'href');
  out.priority = undefined;
  out.task = undefined;
  for (const m of elements(t, 'marker-refs').flatMap((r) => elements(r, 'marker-ref'))) {
    const id = attr(m, 'marker-id');
    if (id !== undefined) readMarker(id, out);
  }
  out.folded = attr(t, 'branch') === 'folded';
  out.image = img && src !== undefined ? { src, width: attr(img, 'width'), height: attr(img, 'height') } : undefined;
  out.children = topicsOf('attached');
  out.summaries = elements(t, 'summaries').flatMap((s) => elements(s, 'summary')).map((s) => ({ range: attr(s, 'range'), topicId: attr(s, 'topic-id') }));
  out.summaryTitles = summaryTitles;
  out.boundaries = elements(t, 'boundaries')
    .flatMap((b) => elements(b, 'boundary'))
    .map((b) => ({ range: attr(b, 'range'), title: elements(b, 'title').map(textOf)[0] }));
  return out;
}

function titleOfXml(t: XmlNode): string {
  const title = elements(t, 'title')[0];
  return title ? textOf(title) : '';
}

const IMAGE_TYPES: Record<string, string> = { jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', svg: 'image/svg+xml', webp: 'image/webp' };

/** A topic image from an archive entry; null when the entry is missing or its size cannot be known. */
function imageFrom(zip: ZipReader, image: NonNullable<SourceTopic['image']>): InterchangeTopic['image'] | null {
  const name = image.src.replace(/^xap:/, '');
  let bytes: Uint8Array | null;
  try {
    bytes = zip.read(name);
  } catch (e) {
    // An image that cannot be read is left out; an archive that unpacks to too much is refused.
    if (e instanceof UnreadableEntry) return null;
    throw e;
  }
  if (!bytes) return null;
  const ext = name.slice(name.lastIndexOf('.') + 1).toLowerCase();
  const type = IMAGE_TYPES[ext] ?? 'image/png';
  const w = Number(image.width);
  const h = Number(image.height);
  let size: PixelSize | null = Number.isFinite(w) && Number.isFinite(h) && w > 0 && h > 0 ? { w, h } : imageSize(bytes);
  // Newer workbooks state no size for SVG images; the drawing's own size or a default keeps them.
  if (!size && type === 'image/svg+xml') size = svgSize(bytes) ?? DEFAULT_SVG_SIZE;
  if (!size) return null;
  const scale = Math.min(1, 240 / size.w);
  return { src: `data:${type};base64,${toBase64(bytes)}`, w: Math.round(size.w * scale), h: Math.round(size.h * scale) };
}

/**
 * What reading a workbook's first sheet gives: the records of its topics, made as the topics are
 * read, and what ties them together by the topics' keys, as an interchange tree has them.
 */
interface SheetRecords extends TreeLinks {
  /** Parents before children, children in order; the root first, without a parent. */
  readonly records: Topic[];
  /** Each record's key: its identifier in the file, else its new identifier. */
  readonly keys: string[];
  readonly layout: LayoutKind | undefined;
  /** The greatest depth below the root of a topic with children; -1 when none has any. */
  readonly deepestParent: number;
}

/** What a sheet's walk starts from: its root topic, its layout and its relationships, of either form. */
interface SheetSource {
  readonly root: unknown;
  readonly structure: string | undefined;
  readonly rels: readonly { from?: string; to?: string; label?: string }[];
  readonly toSource: (t: unknown, out: SourceTopic) => SourceTopic;
  readonly keyOf: (t: unknown) => string | undefined;
}

function jsonSheet(zip: ZipReader): SheetSource {
  const raw = zip.read('content.json');
  if (!raw) throw new MapFileError(NO_CONTENT);
  let value: unknown;
  try {
    value = JSON.parse(utf8Text(raw, false));
  } catch (e) {
    throw new MapFileError(e instanceof Error ? e.message : String(e));
  }
  const sheet = Array.isArray(value) ? value[0] : value;
  const root = get(sheet, 'rootTopic');
  if (!isObj(root)) throw new MapFileError(NO_SHEET);
  return {
    root,
    structure: str(get(root, 'structureClass')),
    rels: list(get(sheet, 'relationships')).map((r) => ({ from: str(get(r, 'end1Id')), to: str(get(r, 'end2Id')), label: shown(get(r, 'title')) })),
    toSource: fromJson,
    keyOf: jsonId,
  };
}

function xmlSheet(zip: ZipReader): SheetSource {
  const raw = zip.read('content.xml');
  if (!raw) throw new MapFileError(NO_CONTENT);
  const unprefixed = decodeXml(raw).replace(/(<\/?)[A-Za-z_][\w.-]*:(?=[A-Za-z_])/g, '$1').replace(/(\s)[A-Za-z_][\w.-]*:(?=[A-Za-z_][\w.-]*\s*=)/g, '$1');
  const doc = parseXml(unprefixed, { topic: 'topic' });
  const sheet = elements(firstElement(doc, 'xmap-content') ?? {}, 'sheet')[0];
  const root = sheet ? elements(sheet, 'topic')[0] : undefined;
  if (!sheet || !root) throw new MapFileError(NO_SHEET);
  return {
    root,
    structure: attr(root, 'structure-class'),
    rels: elements(sheet, 'relationships')
      .flatMap((r) => elements(r, 'relationship'))
      .map((r) => ({ from: attr(r, 'end1'), to: attr(r, 'end2'), label: elements(r, 'title').map(textOf)[0] })),
    toSource: (t, out) => fromXml(t as XmlNode, out),
    keyOf: xmlId,
  };
}

/** Reads the first sheet; refused with a `LimitError` at the first topic past the cap, before the rest is read. */
function readSheet(bytes: Uint8Array, title: string): SheetRecords {
  let zip: ZipReader;
  try {
    zip = new ZipReader(bytes);
  } catch {
    throw new MapFileError(NOT_ZIP);
  }
  const walk = WALK;
  try {
    walk.begin(zip, title);
    // Counted as they are made: more topics than a map may hold are refused before more are read.
    const cap = topicCap();
    const { records, todo } = walk;
    while (todo.length > 0) {
      if (records.length >= cap) throw new LimitError('topics');
      walk.step();
    }
    const { keys, summaries, boundaries, ranged, deepestParent } = walk;
    for (const b of ranged) boundaries.push(b);
    const relationships: InterchangeRelationship[] = [];
    for (const r of walk.rels) {
      if (r.from && r.to) relationships.push(r.label ? { from: r.from, to: r.to, label: r.label } : { from: r.from, to: r.to });
    }
    return { records, keys, summaries, boundaries, relationships, layout: layoutOf(walk.structure), deepestParent };
  } finally {
    walk.end();
  }
}

const OBJECTS: readonly unknown[] = [null];
/**
 * A new empty list of the kind the engine keeps for objects and texts. An empty `[]` starts as a
 * list of small numbers and changes kind at its first text or object, so the walk's code would meet
 * lists of two kinds and be made again for the next workbook's.
 */
const objectList = <T>(): T[] => OBJECTS.slice(0, 0) as T[];

/**
 * A sheet's topics read one at a time, depth first. Each topic is read by one call of `step`, which
 * the engine makes fast once for every workbook, rather than by the body of a long loop that each
 * import would have it compile again while the loop runs. One walk serves every workbook (`begin`
 * to `end`; a walk is never inside another): a walk made anew for each would have the engine drop
 * the code it made for the last one and compile it again while the next one's topics are read.
 */
class SheetWalk {
  records: Topic[] = objectList();
  keys: string[] = objectList();
  summaries: InterchangeSummary[] = objectList();
  // A topic's own boundaries come first, then those its parent's ranges put on it, as the file lists them.
  boundaries: InterchangeBoundary[] = objectList();
  ranged: InterchangeBoundary[] = objectList();
  deepestParent = -1;
  // Parallel stacks, so that the walk allocates nothing per topic: a source topic, its new
  // identifier, its parent's and its depth below the root. The walk holds the only way to the
  // topics not yet read, so those read can go as it goes on.
  todo: unknown[] = objectList();
  private ids: string[] = objectList();
  private parents: (string | null)[] = objectList();
  private depths: number[] = [];
  private readonly s = sourceRecord();

  structure: string | undefined = undefined;
  rels: SheetSource['rels'] = NONE;
  private toSource: SheetSource['toSource'] = fromJson;
  private keyOf: SheetSource['keyOf'] = jsonId;
  private zip: ZipReader | null = null;
  private title = '';

  /** Starts on the first sheet of the workbook; fails as reading it does. */
  begin(zip: ZipReader, title: string): void {
    const source = zip.has('content.json') ? jsonSheet(zip) : zip.has('content.xml') ? xmlSheet(zip) : null;
    if (!source) throw new MapFileError(NO_CONTENT);
    this.zip = zip;
    this.title = title;
    this.clear();
    this.todo.push(source.root);
    this.ids.push(newId());
    this.parents.push(null);
    this.depths.push(0);
    this.structure = source.structure;
    this.rels = source.rels;
    this.toSource = source.toSource;
    this.keyOf = source.keyOf;
  }

  /** Lets go of the workbook and of what was read of it. */
  end(): void {
    this.zip = null;
    this.clear();
    this.rels = NONE;
    this.structure = undefined;
    // The holder lets go of the last topic's lists too.
    fromJson(undefined, this.s);
  }

  /** Empties what a workbook's walk fills, each list new and of the kind the walk keeps. */
  private clear(): void {
    this.records = objectList();
    this.keys = objectList();
    this.summaries = objectList();
    this.boundaries = objectList();
    this.ranged = objectList();
    this.deepestParent = -1;
    this.todo = objectList();
    this.ids = objectList();
    this.parents = objectList();
    this.depths = [];
  }

  /** Reads the next topic into its record. */
  step(): void {
    const { todo, ids, parents, depths, s } = this;
    const raw = todo.pop();
    const id = ids.pop()!;
    const parentId = parents.pop()!;
    const depth = depths.pop()!;
    this.toSource(raw, s);
    const key = s.id ?? id;
    const count = s.children.length;
    let kids = NO_IDS;
    if (count > 0) {
      const made = new Array<string>(count);
      for (let i = 0; i < count; i++) made[i] = newId();
      kids = made;
      // Stored for every parent: a store made only at the first few topics would have the engine
      // compile the walk without knowing it, and drop that code at the next workbook's first topics.
      this.deepestParent = Math.max(this.deepestParent, depth);
    }
    this.records.push(
      newRecord(
        id,
        parentId,
        kids,
        // An untitled root takes the file's name.
        s.title === '' && parentId === null ? this.title : s.title,
        ownTags(s.labels),
        s.folded && count > 0,
        s.notes === undefined ? undefined : (s.notes.includes('\r') ? s.notes.replace(/\r\n?/g, '\n') : s.notes).trimEnd(),
        s.href && !s.href.startsWith('xmind:') && !s.href.startsWith('xap:') ? s.href : undefined,
        s.image && this.zip ? (imageFrom(this.zip, s.image) ?? undefined) : undefined,
        s.task,
        s.priority,
      ),
    );
    this.keys.push(key);
    // Indexed loops: the walk's loops over each topic's lists make no iterator per topic.
    for (let k = 0; k < s.summaries.length; k++) {
      const sum = s.summaries[k]!;
      const r = rangeOf(sum.range, count);
      if (!r) continue;
      const summaryId = str(sum.topicId);
      this.summaries.push({ parent: key, fromIndex: r[0], toIndex: r[1], title: (summaryId !== undefined && s.summaryTitles.get(summaryId)) || '' });
    }
    // Boundaries name child positions. A map keeps one boundary a topic, so each child is marked
    // once however many ranges name it: the work follows the children there are, not the ranges' claims.
    let unmarked: Int32Array | undefined;
    let master = false;
    for (let k = 0; k < s.boundaries.length; k++) {
      const b = s.boundaries[k]!;
      const label = shown(b.title) || undefined;
      if (b.range === 'master') {
        if (!master) this.boundaries.push(label ? { key, label } : { key });
        master = true;
        continue;
      }
      const r = rangeOf(b.range, count);
      if (!r) continue;
      unmarked ??= firstUnmarked(count);
      for (let i = nextUnmarked(unmarked, r[0]); i <= r[1]; i = nextUnmarked(unmarked, i + 1)) {
        const childKey = this.keyOf(s.children[i]) ?? kids[i]!;
        this.ranged.push(i === r[0] && label ? { key: childKey, label } : { key: childKey });
        unmarked[i] = i + 1;
      }
    }
    for (let i = count - 1; i >= 0; i--) {
      todo.push(s.children[i]);
      ids.push(kids[i]!);
      parents.push(id);
      depths.push(depth + 1);
    }
  }
}

const WALK = new SheetWalk();

export function importXMind(bytes: Uint8Array, title = 'Untitled'): InterchangeTree {
  const sheet = readSheet(bytes, title);
  return makeTree(recordsToTopics(sheet.records, (at) => sheet.keys[at])[0]!, sheet);
}

/**
 * A workbook as a new map, as `treeToDocument(importXMind(bytes, title), undefined, maxDepth)` makes
 * it: the records are made as the sheet is read, without a tree of topics between.
 */
export function xmindDocument(bytes: Uint8Array, title: string, maxDepth: number): MapDocument {
  const sheet = readSheet(bytes, title);
  const { records, keys } = sheet;
  if (sheet.deepestParent >= maxDepth) throw new MapFileError(TOO_DEEP);
  // Only the keys the sheet's links name are looked for, each at the first topic holding it.
  const wanted = namedKeys(sheet);
  const byKey = new Map<string, string>();
  const childIds = new Map<string, readonly string[]>();
  if (wanted.size > 0) {
    for (let i = 0; i < records.length; i++) {
      const key = keys[i]!;
      if (!wanted.has(key) || byKey.has(key)) continue;
      byKey.set(key, records[i]!.id);
      childIds.set(records[i]!.id, records[i]!.childIds);
    }
  }
  return makeWholeDocument({
    id: newId(),
    rootId: records[0]!.id,
    nodes: records,
    ...linkTables(sheet, byKey, childIds),
    layout: sheet.layout ?? DEFAULT_LAYOUT,
  });
}

// ---------------------------------------------------------------------------------------------
// Writing

const STRUCTURE: Record<LayoutKind, string> = {
  balanced: 'org.xmind.ui.map.unbalanced',
  'logic-right': 'org.xmind.ui.logic.right',
  'logic-left': 'org.xmind.ui.logic.left',
  org: 'org.xmind.ui.org-chart.down',
  directory: 'org.xmind.ui.tree.right',
};
const EXTENSIONS: Record<string, string> = { 'image/png': 'png', 'image/jpeg': 'jpeg', 'image/gif': 'gif', 'image/webp': 'webp', 'image/svg+xml': 'svg' };
const PROGRESS_MARKER: Record<number, string> = { 0: 'task-start', 25: 'task-quarter', 50: 'task-half', 75: 'task-3quar', 100: 'task-done' };

export function exportXMind(tree: InterchangeTree, options: { thumbnail?: Uint8Array } = {}): Uint8Array {
  const idOf = new Map<InterchangeTopic, string>();
  const byKey = new Map<string, string>();
  const parentOf = new Map<InterchangeTopic, InterchangeTopic>();
  const topicByKey = new Map<string, InterchangeTopic>();
  const stackIds: InterchangeTopic[] = [tree.root];
  while (stackIds.length > 0) {
    const t = stackIds.pop()!;
    const id = newId();
    idOf.set(t, id);
    if (t.key !== undefined && !byKey.has(t.key)) {
      byKey.set(t.key, id);
      topicByKey.set(t.key, t);
    }
    for (const c of t.children) {
      parentOf.set(c, t);
      stackIds.push(c);
    }
  }
  // Child positions of the parents that boundaries are written on, each parent's found once.
  const positions = new Map<InterchangeTopic, Map<InterchangeTopic, number>>();
  const positionIn = (parent: InterchangeTopic, t: InterchangeTopic): number => {
    let at = positions.get(parent);
    if (!at) {
      at = new Map();
      for (let i = parent.children.length - 1; i >= 0; i--) at.set(parent.children[i]!, i);
      positions.set(parent, at);
    }
    return at.get(t)!;
  };
  const boundariesOn = new Map<InterchangeTopic, Obj[]>();
  for (const b of tree.boundaries) {
    const t = topicByKey.get(b.key);
    if (!t) continue;
    const parent = parentOf.get(t);
    const at = parent ?? t;
    const range = parent ? `(${positionIn(parent, t)},${positionIn(parent, t)})` : 'master';
    const list = boundariesOn.get(at) ?? [];
    list.push(b.label ? { id: newId(), range, title: b.label } : { id: newId(), range });
    boundariesOn.set(at, list);
  }
  // Summaries by the topic they are written on, in the tree's order.
  const summariesOn = new Map<InterchangeTopic, InterchangeSummary[]>();
  for (const sum of tree.summaries) {
    const t = topicByKey.get(sum.parent);
    if (!t || sum.toIndex >= t.children.length) continue;
    const list = summariesOn.get(t);
    if (list) list.push(sum);
    else summariesOn.set(t, [sum]);
  }
  const resources: [string, Uint8Array][] = [];
  const build = (t: InterchangeTopic, isRoot: boolean): Obj => {
    const o: Obj = { id: idOf.get(t)!, class: 'topic', title: t.title };
    if (isRoot) o.structureClass = STRUCTURE[tree.layout ?? 'balanced'];
    if (t.notes !== undefined) o.notes = { plain: { content: t.notes } };
    if (t.tags && t.tags.length > 0) o.labels = t.tags.slice();
    if (t.href !== undefined) o.href = t.href;
    const markers: Obj[] = [];
    if (t.priority !== undefined) markers.push({ markerId: `priority-${t.priority}` });
    if (t.task) markers.push({ markerId: t.task.checked ? 'task-done' : PROGRESS_MARKER[t.task.progress ?? 0]! });
    if (markers.length > 0) o.markers = markers;
    if (t.collapsed && t.children.length > 0) o.branch = 'folded';
    const data = t.image ? parseDataUrl(t.image.src) : null;
    if (t.image && data) {
      const name = `resources/${newId()}.${EXTENSIONS[data.mediaType.toLowerCase()] ?? 'png'}`;
      resources.push([name, data.bytes]);
      o.image = { src: `xap:${name}`, width: t.image.w, height: t.image.h };
    }
    const summaries: Obj[] = [];
    const summaryTopics: Obj[] = [];
    for (const s of summariesOn.get(t) ?? []) {
      const topicId = newId();
      summaries.push({ id: newId(), range: `(${s.fromIndex},${s.toIndex})`, topicId });
      summaryTopics.push({ id: topicId, class: 'topic', title: s.title });
    }
    if (summaries.length > 0) o.summaries = summaries;
    const bounds = boundariesOn.get(t);
    if (bounds) o.boundaries = bounds;
    const children: Obj = {};
    if (t.children.length > 0) children.attached = [];
    if (summaryTopics.length > 0) children.summary = summaryTopics;
    if (Object.keys(children).length > 0) o.children = children;
    return o;
  };
  // Built iteratively: each topic's object is made, then its children's objects are put in place.
  const rootObj = build(tree.root, true);
  const stack: [InterchangeTopic, Obj][] = [[tree.root, rootObj]];
  while (stack.length > 0) {
    const [t, o] = stack.pop()!;
    const attached = (o.children as Obj | undefined)?.attached as Obj[] | undefined;
    for (const c of t.children) {
      const co = build(c, false);
      attached!.push(co);
      stack.push([c, co]);
    }
  }
  const relationships = tree.relationships.flatMap((r) => {
    const end1Id = byKey.get(r.from);
    const end2Id = byKey.get(r.to);
    if (end1Id === undefined || end2Id === undefined) return [];
    return [r.label ? { id: newId(), end1Id, end2Id, title: r.label } : { id: newId(), end1Id, end2Id }];
  });
  const sheet: Obj = { id: newId(), class: 'sheet', title: 'Sheet 1', rootTopic: rootObj };
  if (relationships.length > 0) sheet.relationships = relationships;
  const enc = new TextEncoder();
  const entries: [string, Uint8Array][] = [
    ['content.json', enc.encode(JSON.stringify([sheet]))],
    ['metadata.json', enc.encode(JSON.stringify({ creator: { name: 'Trellune', version: '0.1' } }))],
    ...resources,
  ];
  if (options.thumbnail) entries.push(['Thumbnails/thumbnail.png', options.thumbnail]);
  const manifest: Record<string, Obj> = {};
  for (const [name] of entries) manifest[name] = {};
  entries.push(['manifest.json', enc.encode(JSON.stringify({ 'file-entries': manifest }))]);
  return writeZip(entries);
}
