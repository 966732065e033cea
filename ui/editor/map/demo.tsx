// A page that shows a generated map on its own, for browser tests, benchmarks and for looking at
// the layouts; page parameters "n" (topic count, default 1011), "layout" and "interactive" (set: the
// map with its pointer handling and title editor, as the application shows it). Maps opened later
// can have titles like people's, from the benchmarks' generator, instead of a few words each.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { seededRandom } from '../layout/randomMaps';
import {
  DocumentStore,
  LAYOUT_KINDS,
  showsTitleAlone,
  createTopic,
  makeDocument,
  type LayoutKind,
  type MapDocument,
  type Topic,
} from '../model';
import { computeLayout, estimateTopicSize, type TopicSize } from '../layout';
import type { MapBinding } from './mapBinding';
import { MapView } from './MapView';
import { InteractiveMap } from './InteractiveMap';
import { mapRenderer, type MapRenderer } from './renderer';
import { layoutSourceOf } from './shown';
import { viewStore, type ViewStore } from './viewStore';
import { laidOutSizes } from './topicMeasure';
import { ZoomWidget } from './ZoomWidget';
import '../theme/theme.css';
import { peopleTitles } from '../../../bench/bigMaps.mjs';
import { insertNewTopic } from '../commands/structure';
import { LABELS } from '../commands/labels';

/** What the demonstration leaves on the window for tests and benchmarks. */
export interface MapDemoHandle {
  readonly store: DocumentStore;
  readonly renderer: MapRenderer;
  readonly view: ViewStore;
  binding: MapBinding | null;
  /** A topic's size as the renderer's measurer gives it, and as its element on the page takes it. */
  measured(topic: Topic, depth: number): TopicSize | null;
  laidOut(topic: Topic, depth: number): TopicSize;
  /** The sizes that topics' elements take on the page, laid out together. */
  laidOutAll(topics: readonly Topic[], depth: number): TopicSize[];
  /** The boxes of titles shown alone at a depth as the page measures them and as the title worker does. */
  titleSizes(titles: readonly string[], depth: number): Promise<{ page: TopicSize[]; worker: readonly TopicSize[] | null } | null>;
  /** Opens a new generated map of `count` topics in place of the shown one, as the application opens a map. */
  open(count: number): void;
  /** What opening a map costs without the page: the document built and laid out with estimated sizes. */
  buildAndLayOut(count: number): void;
  /**
   * A generated map of `count` topics with people's titles: `open` shows it in place of the shown
   * map as the application opens a map read from the library (its titles measured in the title
   * worker while it is read, laid out ahead in short tasks, then shown); `layOut` lays it out with
   * its topics' sizes given, which `measure` finds first.
   */
  peopleMap(count: number): { open(): Promise<void>; measure(): void; layOut(): void };
  /** Adds an empty child to a topic, selected and being edited, as Tab does in the application. */
  addChild(parentId: string): string | null;
}

declare global {
  interface Window {
    __mapDemo?: MapDemoHandle;
  }
}

const WORDS = [
  'plan', 'budget', 'research', 'launch', 'design', 'review', 'market', 'users', 'goals', 'risks',
  'hiring', 'roadmap', 'metrics', 'support', 'pricing', 'content', 'partners', 'testing', 'release', 'notes',
];

/**
 * A map shaped like real ones: about ten main topics, then 3 to 8 children per topic, breadth first;
 * with people's titles and notes when `people` is set (the same shape either way). Its topics are
 * named `prefix` and their number, and the map `id`: maps opened one after another differ in both,
 * as two maps of the library do.
 */
export function demoDocument(count: number, layout: LayoutKind, seed = 7, people = false, id = 'demo', prefix = 't'): MapDocument {
  const random = seededRandom(seed);
  const title = () => {
    const n = 1 + Math.floor(random() * 4);
    const words: string[] = [];
    for (let i = 0; i < n; i++) words.push(WORDS[Math.floor(random() * WORDS.length)]!);
    const text = words.join(' ');
    return text.charAt(0).toUpperCase() + text.slice(1);
  };
  // Each record is made once, with its children known, as the map file reader makes it.
  const ids: string[] = [`${prefix}0`];
  const titles: string[] = ['Central Topic'];
  const kids: string[][] = [[]];
  const parents: (string | null)[] = [null];
  for (let head = 0, next = 1; head < titles.length && next < count; head++) {
    const want = head === 0 ? 9 + Math.floor(random() * 3) : 3 + Math.floor(random() * 6);
    for (let k = 0; k < want && next < count; k++) {
      const topicId = `${prefix}${next++}`;
      ids.push(topicId);
      kids[head]!.push(topicId);
      kids.push([]);
      parents.push(ids[head]!);
      titles.push(title());
    }
  }
  const real = people ? peopleTitles(titles.length, seed) : null;
  const topics = titles.map((t, i) => {
    const notes = real?.notes[i];
    const title = real && i > 0 ? real.titles[i]! : t;
    return createTopic({ id: ids[i]!, title, parentId: parents[i]!, childIds: kids[i]!, ...(notes === undefined ? {} : { notes }) });
  });
  return makeDocument({ id, rootId: ids[0]!, nodes: topics, layout });
}

/** Renders the generated map into "#root". */
export function mountMapDemo(search: string = location.search): MapDemoHandle {
  const params = new URLSearchParams(search);
  const n = Math.max(1, Math.floor(Number(params.get('n') ?? '1011')) || 1011);
  const asked = params.get('layout');
  const layout = LAYOUT_KINDS.find((k) => k === asked) ?? 'balanced';
  const View = params.has('interactive') ? InteractiveMap : MapView;
  const store = new DocumentStore(demoDocument(n, layout));
  const handle: MapDemoHandle = {
    store,
    renderer: mapRenderer,
    view: viewStore,
    binding: null,
    measured: (topic, depth) => mapRenderer.measuredSize(topic, depth),
    titleSizes: (titles, depth) => mapRenderer.titleSizesBothWays(titles, depth),
    open: () => undefined,
    buildAndLayOut: () => undefined,
    peopleMap: () => ({ open: () => Promise.resolve(), measure: () => undefined, layOut: () => undefined }),
    addChild: (parentId) => insertNewTopic(handle.store, parentId, undefined, LABELS.addChild, {}),
    laidOut: (topic, depth) => handle.laidOutAll([topic], depth)[0]!,
    laidOutAll: (topics, depth) => laidOutSizes(mapRenderer.nodesLayer!, topics, depth),
  };
  window.__mapDemo = handle;
  // "#root" when it is empty (the demonstration page); over the application when it runs there.
  const root = document.getElementById('root');
  const host = root && root.childElementCount === 0 ? root : document.body.appendChild(document.createElement('div'));
  host.style.cssText = 'position:fixed;inset:0;z-index:1;display:grid;grid-template-rows:minmax(0,1fr) 40px';
  host.setAttribute('data-fixture', 'mapdemo');
  const reactRoot = createRoot(host);
  reactRoot.render(
    <StrictMode>
      <View store={handle.store} onBinding={(b) => (handle.binding = b)} />
      <div style={{ display: 'flex', alignItems: 'center', justifyContent: 'flex-end', padding: '0 16px' }}>
        {/* Stands for a map's entry in the library's list, the button a map is opened with. */}
        <button type="button" data-fixture="library" tabIndex={-1} aria-hidden="true" style={{ width: 0, height: 0, padding: 0, border: 0 }} />
        <ZoomWidget />
      </div>
    </StrictMode>,
  );
  let opened = 0;
  /** A new map in place of the shown one, as the application opens one: loaded into the same store, its view kept and fitted anew. */
  const show = (doc: MapDocument): void => {
    viewStore.getState().set({ hasFitted: false });
    handle.store.load(doc);
  };
  handle.open = (count) => {
    opened++;
    show(demoDocument(count, layout, 7, false, `demo-${opened}`, `m${opened}-`));
  };
  handle.buildAndLayOut = (count) => {
    const doc = demoDocument(count, layout);
    computeLayout({ source: layoutSourceOf(doc), sizeOf: (id, depth) => estimateTopicSize(doc.nodes.get(id)?.title, depth) });
  };
  handle.peopleMap = (count) => {
    // Two maps of the same titles and shape that take turns, each opened in place of the other, as
    // two maps of the library would be: they share no topic.
    opened++;
    const docs = ['a', 'b'].map((k) => demoDocument(count, layout, 7, true, `people-${opened}${k}`, `p${opened}${k}-`));
    let turn = 0;
    const doc = docs[0]!;
    const sizes = new Map<string, TopicSize[]>();
    return {
      open: async () => {
        const next = docs[turn]!;
        turn = 1 - turn;
        // Opened from the library's list, whose entry has the focus then, not the title of the map left.
        document.querySelector<HTMLElement>('[data-fixture="library"]')?.focus();
        // As the library's reader hands them over: the titles of topics two levels down and deeper
        // that show their title alone, a message's worth at a time.
        mapRenderer.forgetSizes();
        // Breadth first from the root, in the file's order: the document's table keeps no order
        // of its own, and a topic met before its parent would be taken for a main topic.
        let titles: string[] = [];
        // The reader does this walk elsewhere: the page's share of it is kept small, one list of
        // identifiers and the index where the next level starts.
        const queue: string[] = [next.rootId];
        for (let head = 0, d = 0, levelEnd = 1; head < queue.length; head++) {
          if (head === levelEnd) {
            d++;
            levelEnd = queue.length;
          }
          const t = next.nodes.get(queue[head]!);
          if (!t) continue;
          for (const c of t.childIds) queue.push(c);
          if (d < 2 || !showsTitleAlone(t)) continue;
          titles.push(t.title);
          if (titles.length === 4096) {
            mapRenderer.measureTitles(titles);
            titles = [];
          }
        }
        if (titles.length > 0) mapRenderer.measureTitles(titles);
        await mapRenderer.prepareAhead(next);
        show(next);
      },
      measure: () => {
        for (const t of doc.nodes.values()) sizes.set(t.id, [0, 1, 2].map((d) => mapRenderer.measuredSize(t, d) ?? estimateTopicSize(t.title, d)));
      },
      layOut: () => {
        computeLayout({ source: layoutSourceOf(doc), sizeOf: (id, depth) => sizes.get(id)![Math.min(depth, 2)]! });
      },
    };
  };
  return handle;
}
