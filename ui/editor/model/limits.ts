// How large and how deep a map may grow. The map file reader drops topics more than `MAX_DEPTH`
// levels below the root, and a map of more topics than the cap no longer opens, edits and saves
// within the page's time and memory. Every change that would pass either limit is refused whole
// with a `LimitError`, never cut down silently. The checks cost what a change touches: the depth of
// its target (a walk up) and, only when the change moves topics deeper, the height of what moves.
import { ModelError } from './types';
import { runToEnd } from '../../platform/slices';

/** The deepest a topic may lie below the root (the root's children are one level deep). */
export const MAX_DEPTH = 10_000;

/**
 * The most topics a map may hold: the largest map that opens from the library within 10 s, shows an
 * edit within 100 ms, autosaves without a main-thread task over 200 ms and keeps the web process
 * under 3 GB, measured in the application on maps of people's titles (bench/cap.app.mjs) and never
 * set lower than 200,000. Measuring the titles bounds the open: a map of 200,000 such titles keeps
 * the title worker busy for tens of seconds of processor time, while the memory would allow about
 * 400,000 (2.9 GB at the peak of opening, editing and saving). Measure again when either changes.
 */
export const TOPIC_CAP = 200_000;

let cap = TOPIC_CAP;

/** The cap in force: `TOPIC_CAP`, unless a test lowered it. */
export function topicCap(): number {
  return cap;
}

/** Lowers the cap so that tests show its refusals on small maps; null restores `TOPIC_CAP`. */
export function setTopicCap(n: number | null): void {
  cap = n === null ? TOPIC_CAP : Math.max(1, Math.floor(n));
}

export type LimitKind = 'depth' | 'topics';

/** A change refused because its result would pass one of the limits; nothing of it is applied. */
export class LimitError extends ModelError {
  constructor(readonly limit: LimitKind) {
    super(limit === 'depth' ? `deeper than ${MAX_DEPTH} levels` : `more than ${topicCap()} topics`);
    this.name = 'LimitError';
  }
}

/** Refuses a map of `count` topics when that is more than the cap. */
export function checkTopicCount(count: number): void {
  if (count > cap) throw new LimitError('topics');
}

/** What the depth walks need of a topic. */
export interface TreeLinks {
  readonly parentId: string | null;
  readonly childIds: readonly string[];
}
export type TopicLookup = (id: string) => TreeLinks | undefined;

/** The steps from the topic up to a topic without parent (0 for the root); bounded so a cycle cannot hold it. */
export function depthIn(get: TopicLookup, id: string, bound: number = MAX_DEPTH + 1): number {
  let depth = 0;
  for (let t = get(id); t && t.parentId !== null && depth <= bound; t = get(t.parentId)) depth++;
  return depth;
}

/**
 * How many levels the deepest topic below `id` lies under it (0 for a leaf), following the child
 * lists; stops as soon as it finds one more than `bound` levels down and answers that depth. The
 * lists must form a tree (a closed forest, as a checked document or payload has).
 */
export function heightIn(get: TopicLookup, id: string, bound: number = Infinity): number {
  return runToEnd(heightInSteps(get, id, bound));
}

/** Topics a depth walk visits between two chances to yield. */
const TOPICS_PER_STEP = 2048;

/** What `heightIn` does, yielding after every few thousand topics, for a caller that works in slices. */
export function* heightInSteps(get: TopicLookup, id: string, bound: number = Infinity): Generator<void, number, undefined> {
  let height = 0;
  let n = 0;
  const ids = [id];
  const depths = [0];
  while (ids.length > 0) {
    const t = get(ids.pop()!);
    const d = depths.pop()!;
    if (!t) continue;
    if (d > height) {
      height = d;
      if (height > bound) return height;
    }
    for (const c of t.childIds) {
      ids.push(c);
      depths.push(d + 1);
    }
    if (++n % TOPICS_PER_STEP === 0) yield;
  }
  return height;
}

/** Whether a map of `size` topics could lie deeper than `MAX_DEPTH`: a smaller one is never walked. */
export function mayBeTooDeep(size: number): boolean {
  return size > MAX_DEPTH + 1;
}

/**
 * Refuses topics that go to lie `newDepth` levels deep (their new parent's depth + 1) when any of
 * them, with its subtree, would reach below `MAX_DEPTH`. `oldDepth` answers a topic's depth before
 * the change (none for new topics): a topic that does not go deeper keeps a subtree that fits.
 */
export function checkDepth(get: TopicLookup, ids: Iterable<string>, newDepth: number, oldDepth?: (id: string) => number): void {
  runToEnd(checkDepthSteps(get, ids, newDepth, oldDepth));
}

/** What `checkDepth` does, in steps for a caller that works in slices (a large paste). */
export function* checkDepthSteps(get: TopicLookup, ids: Iterable<string>, newDepth: number, oldDepth?: (id: string) => number): Generator<void, void, undefined> {
  if (newDepth > MAX_DEPTH) throw new LimitError('depth');
  const room = MAX_DEPTH - newDepth;
  for (const id of ids) {
    if (oldDepth !== undefined && newDepth <= oldDepth(id)) continue;
    if ((yield* heightInSteps(get, id, room)) > room) throw new LimitError('depth');
  }
}
