// Topics that a document keeps but that no child list holds. A map file may carry them (a topic
// whose parent forgot it stays under that parent, unseen, and is written back as it was), and no
// operation makes new ones; deleting a branch must take those under it along, or they would be left
// under a parent that no longer exists. Each document version knows its few unlisted topics: a
// version made by patches derives the set from its parent version at the cost of the patches, and
// any other version finds it once by one walk. A version without any, whose forebears had none
// either, can get none by patches, since patches only replay operations: its descendants cost nothing.
import { whenIdle, type IdleTime } from '../../platform/slices';
import type { MapDocument, Topic } from './types';

const known = new WeakMap<MapDocument, ReadonlySet<string>>();
/** The set of a version that has no unlisted topic and comes of versions that had none. */
const NEVER: ReadonlySet<string> = new Set();

/** The topics of `doc`, other than the root, that the topic named by their `parentId` does not list. */
export function unlistedTopics(doc: MapDocument): ReadonlySet<string> {
  let set = known.get(doc);
  if (set === undefined) {
    set = findUnlisted(doc.nodes);
    known.set(doc, set);
  }
  return set;
}

function findUnlisted(nodes: ReadonlyMap<string, Topic>): ReadonlySet<string> {
  // Most documents list every topic under its parent once: then counting the topics listed by
  // their parents tells, without a set of every topic, as long as no child list repeats a topic.
  let listed = 0;
  let repeats = false;
  nodes.forEach((t, id) => {
    listed += listedChildren(nodes, id, t.childIds);
    repeats ||= hasRepeat(t.childIds);
  });
  return !repeats && listed === nodes.size - 1 ? NEVER : unlistedBySet(nodes);
}

/** The unlisted topics, found with a set of every listed topic: for lists that repeat or miss some. */
function unlistedBySet(nodes: ReadonlyMap<string, Topic>): ReadonlySet<string> {
  const seen = new Set<string>();
  for (const [id, t] of nodes) {
    for (const c of t.childIds) if (nodes.get(c)?.parentId === id) seen.add(c);
  }
  if (seen.size === nodes.size - 1) return NEVER;
  const out = new Set<string>();
  for (const [id, t] of nodes) if (t.parentId !== null && !seen.has(id)) out.add(id);
  return out.size === 0 ? NEVER : out;
}

/** How many of `kids` name `id` as their parent. */
function listedChildren(nodes: ReadonlyMap<string, Topic>, id: string, kids: readonly string[]): number {
  let listed = 0;
  for (let k = 0; k < kids.length; k++) if (nodes.get(kids[k]!)?.parentId === id) listed++;
  return listed;
}

/** Whether a list holds some identifier twice. */
function hasRepeat(list: readonly string[]): boolean {
  const n = list.length;
  if (n < 2) return false;
  if (n > 16) return new Set(list).size !== n;
  for (let i = 1; i < n; i++) for (let j = 0; j < i; j++) if (list[i] === list[j]) return true;
  return false;
}

/** Topics the search after a map opens looks at in one task: a few milliseconds' work. */
const TOPICS_PER_STEP = 4096;
/** A step goes on within its idle period while more than this is left of it. */
const IDLE_MARGIN_MS = 4;

/**
 * Finds the unlisted topics of the document `owner` holds once the page is idle after the next
 * frame, a few thousand topics per idle callback, unless an edit asked for them first: a map opens
 * without the walk, no task of it is long, and its first edits find the set made. The set found is
 * that of the version current when the search began; versions made from a version whose set is not
 * known yet find theirs by a walk. The owner is held weakly until the search begins, and the steps
 * hold the version weakly and go on through its table where they left it, so a map replaced before
 * its search ends is not kept in memory by the search, nor is a list of its topics.
 */
export function findUnlistedSoon(owner: { readonly doc: MapDocument }): void {
  const held = new WeakRef(owner);
  const start = (): void => {
    const doc = held.deref()?.doc;
    if (doc !== undefined && !known.has(doc)) searchInSteps(new WeakRef(doc));
  };
  // Once the page is idle after that frame: the first input on the map opened comes before it.
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => whenIdle(start));
  else whenIdle(start);
}

/**
 * Counts as `findUnlisted` does, a step of topics per idle callback; any other outcome than none is
 * settled by the set. A function of its own, so that the pending step's closure holds nothing but
 * the weak reference and where the walk of the version's table goes on.
 */
function searchInSteps(version: WeakRef<MapDocument>): void {
  let at = 0;
  let listed = 0;
  let repeats = false;
  const step = (idle?: IdleTime): void => {
    const doc = version.deref();
    if (doc === undefined || known.has(doc)) return;
    const nodes = doc.nodes;
    const count = (t: Topic, id: string): void => {
      listed += listedChildren(nodes, id, t.childIds);
      repeats ||= hasRepeat(t.childIds);
    };
    // A step's worth of topics, and more while the idle period it runs in lasts.
    do at = nodes.forEachFrom(at, TOPICS_PER_STEP, count);
    while (at >= 0 && idle !== undefined && idle.timeRemaining() > IDLE_MARGIN_MS);
    if (at >= 0) whenIdle(step);
    else known.set(doc, !repeats && listed === nodes.size - 1 ? NEVER : unlistedBySet(nodes));
  };
  step();
}

/** Records that a version built as one whole tree, with no forebears, has no unlisted topic. */
export function markWhole(doc: MapDocument): void {
  known.set(doc, NEVER);
}

/** Records the set of a version that equals `prev` except for the topics `changed` names, asked only when needed. */
export function deriveUnlisted(prev: MapDocument, next: MapDocument, changed: () => Iterable<string>): void {
  const before = known.get(prev);
  if (before === undefined || prev === next) return;
  if (before === NEVER) {
    known.set(next, NEVER);
    return;
  }
  const state: { out: Set<string> | null } = { out: null };
  const edit = (): Set<string> => (state.out ??= new Set(before));
  // Children sets of long lists, built once per list for this version.
  const lists = new Map<string, ReadonlySet<string> | readonly string[]>();
  const isListed = (id: string, t: Topic): boolean => {
    const parent = next.nodes.get(t.parentId!);
    if (!parent) return false;
    let l = lists.get(parent.id);
    if (l === undefined) {
      l = parent.childIds.length > 16 ? new Set(parent.childIds) : parent.childIds;
      lists.set(parent.id, l);
    }
    return l instanceof Set ? l.has(id) : (l as readonly string[]).includes(id);
  };
  const judge = (id: string): void => {
    const t = next.nodes.get(id);
    const unlisted = t !== undefined && t.parentId !== null && !isListed(id, t);
    if (unlisted !== (state.out ?? before).has(id)) {
      if (unlisted) edit().add(id);
      else edit().delete(id);
    }
  };
  const seen = new Set(changed());
  for (const id of seen) {
    judge(id);
    // A child dropped from a changed list, or added to it, without a change of its own.
    const was = prev.nodes.get(id)?.childIds;
    const now = next.nodes.get(id)?.childIds;
    if (was !== now) {
      for (const c of was ?? []) if (!seen.has(c)) judge(c);
      for (const c of now ?? []) if (!seen.has(c)) judge(c);
    }
  }
  known.set(next, state.out ?? before);
}

/** Gives a copy of a document the set of its original. */
export function sameUnlisted(original: MapDocument, copy: MapDocument): void {
  const set = known.get(original);
  if (set !== undefined) known.set(copy, set);
}
