// Lays the map out for the renderer: the topics' sizes (measured from their titles and styles, the
// live sizes of titles being edited, estimates where the page cannot measure text), the first
// layout of a map about to be shown made ahead in tasks of their own, and each relayout, which
// patches or resizes the last layout's tree where only sizes or a few new leaves differ and lays
// the map out whole otherwise.
import {
  columnsFor,
  computeLayout,
  computeLayoutSteps,
  layoutWithLeaves,
  estimateTopicSize,
  resizeLayout,
  type LayoutResult,
  type ShownTree,
  type TopicSize,
} from '../layout';
import { showsTitleAlone, type MapDocument, type Topic } from '../model';
import { TreeDepths, layoutSourceOf, shownTreeDepthsSteps } from './shown';
import { createTopicMeasurer, type PageMeasurer, type TopicMeasurer } from './topicMeasure';
import { nextTask, runInSlices } from '../../platform/slices';

/** Shown topics in pre-order with their depths from the shown root. */
export type Depths = ReadonlyMap<string, number>;

/** A size map that remembers which keys were set or deleted since it was last asked. */
class TrackedSizes extends Map<string, TopicSize> {
  private readonly touched = new Set<string>();
  private allTouched = false;

  override set(key: string, value: TopicSize): this {
    this.touched.add(key);
    return super.set(key, value);
  }

  override delete(key: string): boolean {
    this.touched.add(key);
    return super.delete(key);
  }

  override clear(): void {
    this.allTouched = true;
    super.clear();
  }

  /** The keys touched since the last call; null when the map was cleared meanwhile. */
  takeTouched(): string[] | null {
    const all = this.allTouched;
    const keys = [...this.touched];
    this.touched.clear();
    this.allTouched = false;
    return all ? null : keys;
  }
}

/** Options of a relayout. */
export interface RelayoutOptions {
  readonly instant: boolean;
  /** The topics whose records changed since the last relayout, when the caller knows them: only their sizes can differ. */
  readonly changed?: Iterable<string>;
  /**
   * True when the document differs from the one of the last relayout only in the contents of
   * topics (`changed` lists them all) and the depths are that relayout's: the shown topics, their
   * order, the collapsed states, the boundaries and the layout kind are the same. Only sizes can
   * then differ, so the placement runs again without rebuilding the tree, or not at all.
   */
  readonly shapeKept?: boolean;
  /**
   * Set when the document differs from the one of the last relayout, with the same shown root,
   * by childless topics added under shown, expanded topics and the contents of the topics in
   * `changed`: the last layout's tree is then patched rather than built again.
   */
  readonly added?: readonly { readonly id: string; readonly parentId: string }[];
}

export class LayoutDriver {
  /** Live sizes of topics whose titles are being edited. */
  readonly overrides = new TrackedSizes();
  /** The last document laid out, its focus root and its shown topics' depths. */
  doc: MapDocument | null = null;
  focusRootId: string | null = null;
  depths: Depths = new Map();
  /** Topic sizes from their titles and styles; null on a page without canvas text metrics. */
  private measurer: PageMeasurer | null = null;
  private sizesCleared = false;
  /** Counts `clearSizes` calls: work begun before one of them is stale. */
  private clears = 0;
  /** The first layout of a document about to be shown and its topics' depths, made ahead by `prepareAhead`. */
  private ahead: { readonly doc: MapDocument; readonly layout: LayoutResult; readonly depths: Depths } | null = null;
  /** Settles once every title handed to `measureTitles` is measured. */
  private titlesMeasured: Promise<void> = Promise.resolve();
  /** The page's own share of the titles handed over, measured one batch after another. */
  private onPage: Promise<void> = Promise.resolve();

  /** `layer` is the map's layer of topic elements while a map view is mounted: the styles are read inside it. */
  constructor(private readonly layer: () => HTMLElement | null) {}

  /** Makes the measurer once a map view is mounted; it is kept from map to map, as the titles measured for one serve the next. */
  attach(): void {
    this.measurer ??= createTopicMeasurer(() => this.layer() ?? document.body);
  }

  /**
   * Forgets every measured size: with the fonts' metrics after fonts load (`fonts`), or keeping
   * them when another map opens.
   */
  clearSizes(fonts = true): void {
    if (fonts) this.measurer?.clear();
    else this.measurer?.forget();
    this.sizesCleared = true;
    this.clears++;
    this.ahead = null;
  }

  /**
   * Finds the depths of the topics a document shows from its root and lays it out, in tasks of
   * their own, before it is shown: the task that shows it then finds its first layout made instead
   * of walking, measuring and laying out every topic itself. The layout measures what
   * `measureTitles` did not measure while the map was read, a step of topics at a time; measuring
   * every topic once more first would only look up again what is known. A map that was not read
   * just now (`unread`: one kept since it was left) has its titles found from its shown topics
   * instead and measured as the read titles are. Does nothing while no map view is mounted (the
   * styles are read inside the map's own layer).
   */
  async prepareAhead(doc: MapDocument, unread = false): Promise<void> {
    this.ahead = null;
    const measurer = this.measurer;
    if (!measurer || !this.layer()) return;
    const clears = this.clears;
    // One walk finds the shown topics for the map's elements and for its layout; the titles found
    // while the map was read are measured meanwhile, and the layout waits for them.
    const depths = await runInSlices(shownTreeDepthsSteps(doc, null));
    // The topics whose size no title handed over gives (the root, the main topics, topics that show
    // more than a title) are measured while those titles are measured elsewhere, not in the layout
    // that waits for them.
    await runInSlices(otherSizeSteps(measurer, depths.tree, () => this.clears === clears));
    await this.titlesMeasured;
    if (unread) {
      // Each batch is cloned for the worker as it is posted: one batch a task.
      for (const titles of await runInSlices(unknownTitleSteps(measurer, depths.tree))) {
        this.measureTitles(titles);
        await nextTask();
      }
      await this.titlesMeasured;
    }
    await nextTask();
    const sizeOf = (_id: string, depth: number, topic: Topic): TopicSize => measurer.size(topic, depth);
    const layout = await runInSlices(computeLayoutSteps({ source: depths.tree.source, sizeOf, shown: depths.tree }));
    if (this.clears === clears) this.ahead = { doc, layout, depths };
  }

  /**
   * Measures the titles of topics two or more levels below the root that show their title alone,
   * before their map is read whole: shared between the title workers and the page, each measuring
   * its part side by side (the page in slices), or all on the page where there is no worker. The
   * measuring of the map about to be shown is then mostly done while the rest of it is still being
   * read elsewhere.
   */
  measureTitles(titles: readonly string[]): void {
    const measurer = this.measurer;
    if (!measurer || !this.layer()) return;
    const clears = this.clears;
    const current = (): boolean => this.clears === clears;
    // Shared out, the page taking a smaller part than each worker: it also walks the map, sizes the
    // topics that show more than a title and then lays the map out, which waits for every size.
    const helpers = measurer.helpers;
    const here = helpers === 0 ? titles.length : Math.floor((titles.length * PAGE_PART) / (helpers + PAGE_PART));
    const mine = here === titles.length ? titles : titles.slice(0, here);
    const theirs = here === titles.length ? [] : titles.slice(here);
    // Sent to the workers at once; the page measures their part too only where they cannot.
    const elsewhere = theirs.length > 0 ? measurer.titlesElsewhere(theirs, 2) : Promise.resolve(true);
    const onPage = (batch: readonly string[]): Promise<void> =>
      (this.onPage = this.onPage.then(async () => {
        if (current()) await runInSlices(titleSteps(measurer, batch, current));
      }));
    const measured = Promise.all([onPage(mine), elsewhere]).then(([, done]) => (done || !current() ? undefined : onPage(theirs)));
    this.titlesMeasured = Promise.all([this.titlesMeasured, measured]).then(() => undefined);
  }

  /** The depths of the shown topics of a document shown from its root, when `prepareAhead` found them. */
  depthsAhead(doc: MapDocument, focusRootId: string | null): Depths | null {
    return this.ahead !== null && this.ahead.doc === doc && focusRootId === null ? this.ahead.depths : null;
  }

  /**
   * The boxes of titles shown alone at a depth, as the page measures them and as the title worker
   * does (null where it does not run); null on a page that cannot measure text. For tests.
   */
  async titleSizesBothWays(titles: readonly string[], depth: number): Promise<{ page: TopicSize[]; worker: readonly TopicSize[] | null } | null> {
    const measurer = this.measurer;
    if (!measurer) return null;
    return { page: titles.map((t) => measurer.titleSize(t, depth)), worker: await measurer.sizesElsewhere(titles, Math.min(depth, 2)) };
  }

  /** A topic's size from its contents alone, when this page can measure text. */
  measuredSize(topic: Topic, depth: number): TopicSize | null {
    return this.measurer ? this.measurer.size(topic, depth) : null;
  }

  /** The live override, else the size measured from the topic's contents, else an estimate from its title. */
  sizeOf(id: string, depth: number, record?: Topic): TopicSize {
    if (this.overrides.size > 0) {
      const live = this.overrides.get(id);
      if (live) return live;
    }
    const topic = record ?? this.doc?.nodes.get(id);
    return topic && this.measurer ? this.measurer.size(topic, depth) : estimateTopicSize(topic?.title, depth);
  }

  /**
   * Lays the document out with these sizes after `prev`, the last layout: the new layout, or null
   * when it would be the same. `changed` names the topics whose records changed since the last
   * relayout, when the caller knows them: only their sizes are looked at then.
   */
  relayout(prev: LayoutResult | null, doc: MapDocument, focusRootId: string | null, depths: Depths, options: RelayoutOptions): LayoutResult | null {
    const prevFocus = this.focusRootId;
    const sameShape =
      options.shapeKept === true &&
      options.changed !== undefined &&
      prev !== null &&
      depths === this.depths &&
      focusRootId === this.focusRootId &&
      !this.sizesCleared;
    this.doc = doc;
    this.focusRootId = focusRootId;
    this.depths = depths;
    const overridden = this.overrides.takeTouched();
    const ahead = this.ahead;
    this.ahead = null;
    if (sameShape && overridden !== null) return this.resize(doc, prev, [...options.changed!, ...overridden]);
    if (options.added !== undefined && options.changed !== undefined && prev !== null && overridden !== null && focusRootId === prevFocus && !this.sizesCleared) {
      const ids = [...options.changed, ...overridden];
      const next = layoutWithLeaves(prev, layoutSourceOf(doc), options.added, this.sizesDiffering(prev, ids), (key, depth) => this.sizeOf(key, depth));
      if (next !== null) return next;
    }
    this.sizesCleared = false;
    return ahead !== null && ahead.doc === doc && focusRootId === null && this.overrides.size === 0
      ? ahead.layout
      : this.layoutWhole(doc, focusRootId, depths);
  }

  /** Lays a document out from scratch, from the shown topics its depths were read from when they were. */
  private layoutWhole(doc: MapDocument, focusRootId: string | null, depths: Depths): LayoutResult {
    const sizeOf = (id: string, depth: number, topic: Topic): TopicSize => this.sizeOf(id, depth, topic);
    if (depths instanceof TreeDepths && depths.doc === doc && depths.focusRootId === focusRootId) {
      return computeLayout({ source: depths.tree.source, rootId: focusRootId, sizeOf, shown: depths.tree });
    }
    return computeLayout({ source: layoutSourceOf(doc), rootId: focusRootId, sizeOf });
  }

  /**
   * Lays the map out again when the size of any of the given topics differs from the one it was
   * laid out with, keeping the tree of the last layout; null when none differs.
   */
  private resize(doc: MapDocument, prev: LayoutResult, ids: readonly string[]): LayoutResult | null {
    const sizes = this.sizesDiffering(prev, ids);
    if (sizes.size === 0) return null;
    return resizeLayout(prev, sizes) ?? this.layoutWhole(doc, this.focusRootId, this.depths);
  }

  /** The sizes of the given topics of a layout that differ from those it was laid out with. */
  private sizesDiffering(prev: LayoutResult, ids: readonly string[]): Map<string, TopicSize> {
    const sizes = new Map<string, TopicSize>();
    const cols = columnsFor(prev);
    for (const id of ids) {
      const i = cols.slotOf(id);
      if (i < 0) continue;
      const size = this.sizeOf(id, cols.depth[i]!);
      if (size.w !== cols.w[i] || size.h !== cols.h[i]) sizes.set(id, size);
    }
    return sizes;
  }
}

/** The page's part of the titles handed over, against each title worker's part of 1. */
const PAGE_PART = 0.6;

/** Topics measured between two chances to yield. */
const MEASURED_PER_STEP = 128;

/** Measures titles as shown alone two or more levels below the root, yielding now and then. */
function* titleSteps(measurer: TopicMeasurer, titles: readonly string[], current: () => boolean): Generator<void, void, undefined> {
  for (let i = 0; i < titles.length; i++) {
    measurer.titleSize(titles[i]!, 2);
    if ((i + 1) % MEASURED_PER_STEP === 0) {
      yield;
      // Another map's sizes are wanted now.
      if (!current()) return;
    }
  }
}

/** Measures the shown topics that `measureTitles` is not handed: those less than two levels below the shown root, and those that show more than their title. */
function* otherSizeSteps(measurer: TopicMeasurer, tree: ShownTree<Topic>, current: () => boolean): Generator<void, void, undefined> {
  const { n, topics, depth } = tree;
  for (let i = 0, measured = 0; i < n; i++) {
    const t = topics[i]!;
    const d = depth[i]!;
    if (d >= 2 && showsTitleAlone(t)) continue;
    measurer.size(t, d);
    if (++measured % MEASURED_PER_STEP === 0) {
      yield;
      if (!current()) return;
    }
  }
}

/**
 * The titles, a message's worth at a time, of the shown topics two or more levels below the shown
 * root that show their title alone and whose size the measurer does not know.
 */
function* unknownTitleSteps(measurer: TopicMeasurer, tree: ShownTree<Topic>): Generator<void, string[][], undefined> {
  const { n, topics, depth } = tree;
  const out: string[][] = [];
  let batch: string[] = [];
  const asked = new Set<string>();
  for (let i = 0; i < n; i++) {
    const t = topics[i]!;
    if (depth[i]! >= 2 && showsTitleAlone(t) && !asked.has(t.title) && !measurer.knowsTitle(t.title, 2)) {
      asked.add(t.title);
      batch.push(t.title);
      if (batch.length === TITLES_PER_MESSAGE) {
        out.push(batch);
        batch = [];
      }
    }
    if ((i + 1) % 4096 === 0) yield;
  }
  if (batch.length > 0) out.push(batch);
  return out;
}

/** Titles sent to the title worker at once: the page clones them in a millisecond or two. */
const TITLES_PER_MESSAGE = 4096;
