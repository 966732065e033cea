// The map's topic elements and branches in the page: what a change writes, and what it leaves alone.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { DocumentStore, documentFromTree, type MapDocument } from '../model';
import { computeLayout, type LayoutResult } from '../layout';
import { setReducedMotionOverride } from '../theme/motion';
import { areaServes, overlaps, renderedArea } from './culling';
import { bindMap, type MapBinding } from './mapBinding';
import { MapRenderer, SEEN_MARGIN } from './renderer';
import { hiddenCount, layoutSourceOf, shownDepths } from './shown';
import { createTopicElement } from './topicElement';
import { edgePath } from './edgePath';
import { regionOf } from './regionPaths';
import { layoutTopicElements } from './layoutTopics';
import { seededRandom } from '../layout/randomMaps';
import { HEAVY_TEST_MS } from '../testing/limits';
import type { OutlineNode } from '../model';
import { createViewStore } from './viewStore';
import { nextTask } from '../../platform/slices';

const SVG = 'http://www.w3.org/2000/svg';

function sampleDoc(): MapDocument {
  return documentFromTree(
    {
      title: 'Root',
      children: [
        { title: 'Alpha', children: [{ title: 'A1' }, { title: 'A2' }] },
        { title: 'Beta', children: [{ title: 'B1' }] },
        { title: 'Gamma', collapsed: true, children: [{ title: 'G1', children: [{ title: 'G11' }] }] },
      ],
    },
    'logic-right',
    'n',
  );
}

let store: DocumentStore;
let renderer: MapRenderer;
let binding: MapBinding;
let map: HTMLElement;
let records: MutationRecord[];
let observer: MutationObserver;

function mount(doc: MapDocument): void {
  store = new DocumentStore(doc);
  renderer = new MapRenderer();
  map = document.createElement('div');
  const world = document.createElement('div');
  const nodes = document.createElement('div');
  nodes.className = 'qv-nodes';
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('class', 'qv-edges');
  const [back, branches, front] = [0, 1, 2].map(() => document.createElementNS(SVG, 'g'));
  svg.append(back!, branches!, front!);
  const labels = document.createElement('div');
  const hits = document.createElementNS(SVG, 'svg');
  const overlay = document.createElement('div');
  world.append(svg, nodes, hits, labels);
  map.append(world, overlay);
  document.body.append(map);
  binding = bindMap(
    store,
    createViewStore(),
    renderer,
    { map, world, nodes, branches: branches!, back: back!, front: front!, labels, hits, overlay },
    { provideZoomService: false },
  );
}

/**
 * Mounts, in place of the sample, a map of `count` topics: each titled by `title` and put under an
 * earlier topic that `parentOf` picks from the `made` ones so far (by default any of them).
 */
function mountRandom(
  random: () => number,
  count: number,
  layout: Parameters<typeof documentFromTree>[1],
  title = (i: number) => `Topic ${i}`,
  parentOf = (made: number) => Math.floor(random() * made),
): void {
  binding.dispose();
  map.remove();
  const nodes: { title: string; children: OutlineNode[] }[] = [{ title: 'Root', children: [] }];
  for (let i = 1; i < count; i++) {
    const node = { title: title(i), children: [] };
    nodes[parentOf(nodes.length)]!.children.push(node);
    nodes.push(node);
  }
  mount(documentFromTree(nodes[0]!, layout, 'n'));
}

/** An element's attributes in any order (a written element gains them in another order than a new one) and contents. */
const written = (e: Element) => [
  [...e.attributes]
    .filter((a) => a.name !== 'style' && a.name !== 'data-side')
    .map((a) => `${a.name}=${a.name === 'class' ? a.value.split(' ').sort().join(' ') : a.value}`)
    .sort(),
  e.innerHTML,
];
const pick = (r: { x: number; y: number; w: number; h: number }) => ({ x: r.x, y: r.y, w: r.w, h: r.h });
/**
 * Every branch line drawn, as its classes and its own path data, however the paths gather them
 * (each branch starts with a move command), sorted; an opacity is written after the classes.
 */
const branchLines = () =>
  [...map.querySelectorAll('.qv-edges path')]
    .flatMap((p) => {
      const look = [p.getAttribute('class'), p.getAttribute('opacity')].filter((v) => v !== null).join(' @');
      return (p.getAttribute('d') ?? '').split(/(?=M)/).map((d) => ({ look, d }));
    })
    .filter((b) => b.d !== '')
    .sort(byPath);
const byPath = (a: { d: string }, b: { d: string }) => (a.d < b.d ? -1 : a.d > b.d ? 1 : 0);
/** The branch lines the current layout gives at rest, in the form of `branchLines`. */
const restingLines = () => {
  const layout = renderer.layout!;
  return [...layout.rects.values()]
    .filter((r) => r.parentId !== null)
    .map((r) => ({ look: r.depth <= 1 ? 'qv-edge qv-edge--strong' : 'qv-edge', d: edgePath(layout.edgeKind, layout.rects.get(r.parentId!)!, r, r.side) }))
    .sort(byPath);
};
const nodeIds = () => [...map.querySelectorAll<HTMLElement>('.qv-node-slot > .qv-node')].map((el) => el.dataset.id);
const el = (id: string) => map.querySelector<HTMLElement>(`.qv-node[data-id="${id}"]`)!;
/** The shift a topic element's chunk carries (0, 0 without one). */
const chunkShift = (e: HTMLElement): [number, number] => {
  const m = /^translate\((\S+)px, (\S+)px\)$/.exec(e.parentElement?.parentElement?.style.transform ?? '');
  return m ? [Number(m[1]), Number(m[2])] : [0, 0];
};
/** Where a topic element shows its box: its margins plus its chunk's shift. */
const shownAt = (e: HTMLElement): [number, number] => {
  const [sx, sy] = chunkShift(e);
  return [parseFloat(e.style.marginLeft) + sx, parseFloat(e.style.marginTop) + sy];
};

/** The topic elements (by identifier) and branch paths that the mutations since `watch` touched. */
function touched(): Set<string> {
  const out = new Set<string>();
  for (const r of [...records, ...observer.takeRecords()]) {
    const node = r.target instanceof Element ? r.target : r.target.parentElement;
    const topic = node?.closest<HTMLElement>('.qv-node');
    if (topic) out.add(topic.dataset.id!);
    else if (node instanceof SVGPathElement) out.add('branch');
    else out.add(node?.className.toString() || '?');
  }
  return out;
}

function watch(): void {
  records = [];
  observer = new MutationObserver((list) => records.push(...list));
  observer.observe(map, { subtree: true, childList: true, attributes: true, characterData: true });
}

beforeEach(() => {
  // Every change is shown in its final state at once.
  setReducedMotionOverride(true);
  mount(sampleDoc());
});
afterEach(() => {
  observer?.disconnect();
  binding.dispose();
  map.remove();
  setReducedMotionOverride(null);
});

describe('map renderer', () => {
  test('shows one element per shown topic in pre-order, placed at once, with a branch per child', () => {
    expect(nodeIds()).toEqual(['n0', 'n1', 'n2', 'n3', 'n4', 'n5', 'n6']);
    expect(renderer.busy).toBe(false);
    const rect = renderer.layout!.rects.get('n2')!;
    const style = el('n2').style;
    expect([style.marginLeft, style.marginTop, style.transform]).toEqual([`${rect.x}px`, `${rect.y}px`, '']);
    expect(el('n2').getAttribute('data-side')).toBe('1');
    expect(branchLines()).toEqual(restingLines());
    expect(branchLines().filter((b) => b.look === 'qv-edge qv-edge--strong')).toHaveLength(3);
    // The collapsed topic shows how many topics it hides.
    expect(el('n6').querySelector('.qv-node__fold')!.textContent).toBe('2');
  });

  test('reads the font set before it writes the topic elements, as reading it styles the whole page on the spot', () => {
    binding.dispose();
    map.remove();
    // The topic elements present at each read of the font set.
    const seen: number[] = [];
    const fonts = { status: 'loaded', ready: Promise.resolve(), addEventListener: () => undefined, removeEventListener: () => undefined };
    Object.defineProperty(document, 'fonts', {
      configurable: true,
      get: () => {
        seen.push(document.querySelectorAll('.qv-node').length);
        return fonts;
      },
    });
    try {
      mount(sampleDoc());
    } finally {
      delete (document as { fonts?: unknown }).fonts;
    }
    expect(seen.length).toBeGreaterThan(0);
    expect(seen.every((n) => n === 0)).toBe(true);
    expect(nodeIds().length).toBeGreaterThan(0);
  });

  test('a title change rewrites only that topic', async () => {
    watch();
    store.dispatch({ type: 'node.setTitle', id: 'n2', title: 'A1 longer' });
    binding.flush();
    expect(touched()).toEqual(new Set(['n2']));
    expect(el('n2').textContent).toBe('A1 longer');
  });

  test('a selection change writes the two topics whose state changed', () => {
    store.select(['n2']);
    watch();
    store.select(['n5']);
    expect(touched()).toEqual(new Set(['n2', 'n5']));
    expect(el('n5').classList.contains('is-selected')).toBe(true);
    expect(el('n2').getAttribute('aria-selected')).toBe('false');
  });

  test('adding a topic inserts its element in pre-order and draws its branch', () => {
    const before = el('n1');
    store.dispatch({
      type: 'node.insert',
      parentId: 'n1',
      index: 1,
      node: { id: 'x', parentId: 'n1', childIds: [], title: 'New', tags: [], collapsed: false },
    });
    binding.flush();
    expect(nodeIds()).toEqual(['n0', 'n1', 'n2', 'x', 'n3', 'n4', 'n5', 'n6']);
    expect(el('n1')).toBe(before);
    expect(branchLines()).toEqual(restingLines());
    expect(restingLines()).toHaveLength(7);
    expect(el('x').style.opacity).toBe('');
  });

  test('with reduced motion a deleted topic and its branch disappear at once', () => {
    store.dispatch({ type: 'node.delete', id: 'n1' });
    binding.flush();
    expect(nodeIds()).toEqual(['n0', 'n4', 'n5', 'n6']);
    expect(branchLines()).toEqual(restingLines());
    expect(restingLines()).toHaveLength(3);
    expect(renderer.tracks.has('n2')).toBe(false);
    expect(renderer.busy).toBe(false);
  });

  test('a deleted topic leaves from its own box: its clone sits where it was, then shrinks into its parent', () => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'performance'] });
    try {
      // Mounted again under the test clock, which then drives its frames.
      binding.dispose();
      map.remove();
      mount(sampleDoc());
      vi.advanceTimersByTime(100);
      setReducedMotionOverride(false);
      const was = renderer.layout!.rects.get('n2')!;
      store.dispatch({ type: 'node.delete', id: 'n2' });
      binding.flush();
      // The clone is placed in the layer by its offsets alone: margins kept from the topic would move it twice.
      const ghost = map.querySelector<HTMLElement>('.qv-nodes > .qv-node')!;
      const place = () => [ghost.style.left, ghost.style.top, ghost.style.marginLeft, ghost.style.marginTop];
      expect(place()).toEqual([`${was.x}px`, `${was.y}px`, '', '']);
      vi.advanceTimersByTime(100);
      const parent = renderer.layout!.rects.get('n1')!;
      const mid = renderer.rectOf('n2')!;
      expect(place().map((v) => parseFloat(v).toFixed(3))).toEqual([mid.x.toFixed(3), mid.y.toFixed(3), 'NaN', 'NaN']);
      const gap = (r: { x: number; y: number; w: number; h: number }) => Math.hypot(r.x + r.w / 2 - parent.x - parent.w / 2, r.y + r.h / 2 - parent.y - parent.h / 2);
      expect(gap(mid)).toBeLessThan(gap(was));
      vi.advanceTimersByTime(1000);
      expect(map.querySelector('.qv-nodes > .qv-node')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  test('a change of the layout kind redraws every branch in the new style', () => {
    store.dispatch({ type: 'doc.setLayout', layout: 'directory' });
    binding.flush();
    const ds = branchLines().map((b) => b.d);
    expect(ds).toHaveLength(6);
    for (const d of ds) expect(d).toMatch(/^M[-\d.]+,[-\d.]+V[-\d.]+H[-\d.]+$/);
  });
});

describe('branch lines', () => {
  test('of a big map gather into a few paths, one per look and region', () => {
    mountRandom(seededRandom(3), 300, 'balanced');
    expect(branchLines()).toEqual(restingLines());
    const looks = new Set(
      [...renderer.layout!.rects.values()].filter((r) => r.parentId !== null).map((r) => `${r.depth <= 1}|${regionOf({ x: r.x + r.w / 2, y: r.y + r.h / 2 })}`),
    );
    expect(map.querySelectorAll('.qv-edges path').length).toBe(looks.size);
    expect(looks.size).toBeLessThan(299 / 10);
  }, HEAVY_TEST_MS);

  describe('while their topics fade', () => {
    // The frames run on a test clock from the map's first frame on.
    beforeEach(() => {
      binding.dispose();
      map.remove();
      vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'performance'] });
      mount(sampleDoc());
      vi.advanceTimersByTime(100);
      setReducedMotionOverride(false);
    });
    afterEach(() => vi.useRealTimers());

    const insert = () =>
      store.dispatch({ type: 'node.insert', parentId: 'n1', index: 1, node: { id: 'x', parentId: 'n1', childIds: [], title: 'New', tags: [], collapsed: false } });
    test.each([
      ['grows in', insert],
      ['shrinks away', () => store.dispatch({ type: 'node.delete', id: 'n2' })],
    ])('a branch whose topic %s is drawn on its own with its opacity, then with the others', (_, change) => {
      change();
      binding.flush();
      vi.advanceTimersByTime(17);
      expect(renderer.busy).toBe(true);
      const fading = branchLines().filter((b) => b.look.includes('@'));
      expect(fading).toHaveLength(1);
      const o = Number(fading[0]!.look.split('@')[1]);
      expect(o > 0 && o < 1).toBe(true);
      vi.advanceTimersByTime(1000);
      expect(renderer.busy).toBe(false);
      expect(branchLines()).toEqual(restingLines());
    });
  });
});

describe('relayout after a change of topic contents', () => {
  /** The layout the renderer's sizes give for the store's document, laid out from scratch. */
  const fresh = () =>
    computeLayout({ source: layoutSourceOf(store.doc), rootId: null, sizeOf: (id, depth) => renderer.sizeOf(id, depth) });
  const plain = (r: LayoutResult) => ({ order: [...r.order], rects: [...r.rects.entries()], bbox: r.bbox });

  test('a title of another width lays the map out as from scratch', () => {
    const before = renderer.layout!;
    store.dispatch({ type: 'node.setTitle', id: 'n1', title: 'Alpha, much longer now' });
    binding.flush();
    expect(renderer.layout).not.toBe(before);
    expect(plain(renderer.layout!)).toEqual(plain(fresh()));
    expect(renderer.rectOf('n2')!.x).toBeGreaterThan(before.rects.get('n2')!.x);
  });

  test('a change that keeps every size keeps the layout', () => {
    const before = renderer.layout!;
    store.dispatch({ type: 'node.setTitle', id: 'n2', title: 'B7' });
    binding.flush();
    expect(el('n2').textContent).toBe('B7');
    expect(renderer.layout).toBe(before);
  });

  test('a live size of a title being edited moves its neighbours at the next frame', async () => {
    renderer.overrides.set('n2', { w: 40, h: 90 });
    renderer.requestRelayout();
    await new Promise((resolve) => requestAnimationFrame(resolve));
    expect(renderer.layout!.rects.get('n2')!.h).toBe(90);
    expect(plain(renderer.layout!)).toEqual(plain(fresh()));
    renderer.overrides.delete('n2');
    renderer.requestRelayout();
    await new Promise((resolve) => requestAnimationFrame(resolve));
    expect(plain(renderer.layout!)).toEqual(plain(fresh()));
    expect(renderer.layout!.rects.get('n2')!.h).toBe(30);
  });
});

describe('every topic of the layout', () => {
  test('is drawn at its box whether or not the screen shows it', () => {
    renderer.zoom!.set({ x: -5000, y: -5000, k: 1 });
    renderer.viewChanged({ w: 200, h: 200 });
    const drawn = layoutTopicElements(store.doc, renderer.layout!);
    expect(drawn.map((e) => e.dataset.id)).toEqual([...renderer.layout!.order]);
    const r = renderer.layout!.rects.get('n2')!;
    expect([drawn[2]!.style.left, drawn[2]!.style.top, drawn[2]!.getAttribute('aria-label'), drawn[2]!.id]).toEqual([`${r.x}px`, `${r.y}px`, 'A1', '']);
  });

  test('is painted whole while an image copies it, and near the view again afterwards', () => {
    renderer.zoom!.set({ x: -5000, y: -5000, k: 1 });
    renderer.viewChanged({ w: 200, h: 200 });
    const areas: unknown[] = [];
    const painter = (r: MapRenderer) => void areas.push(r.nearArea);
    renderer.painters.add(painter);
    const inside = renderer.withEverythingPainted(() => renderer.nearArea);
    renderer.painters.delete(painter);
    expect(inside).toBeNull();
    expect(areas).toEqual([null, renderer.nearArea]);
    expect(renderer.nearArea).not.toBeNull();
  });
});

describe('topics added one at a time', () => {
  test('give the elements and the layout that a map opened afresh has', () => {
    let seed = 11;
    const random = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
    for (let step = 0; step < 40; step++) {
      const ids = [...store.doc.nodes.keys()];
      const parentId = ids[Math.floor(random() * ids.length)]!;
      const count = store.doc.nodes.get(parentId)!.childIds.length;
      const node = { id: `x${step}`, parentId, childIds: [], title: `New ${step}`, tags: [], collapsed: false };
      store.dispatch({ type: 'node.insert', parentId, index: Math.floor(random() * (count + 1)), node });
      store.select([node.id], { anchorId: node.id, editingId: step % 2 === 0 ? node.id : null });
      binding.flush();
    }
    const doc = store.doc;
    const selection = store.state.selection;
    // Attributes in any order: an element written later gains them in another order than a new one.
    const elements = () =>
      [...map.querySelectorAll('.qv-node-slot > .qv-node')].map((e) => [
        [...e.attributes].map((a) => `${a.name}=${a.value}`).sort(),
        e.innerHTML,
      ]);
    const html = elements();
    const layout = renderer.layout!;
    expect(nodeIds()).toEqual([...shownDepths(doc, null).keys()]);
    binding.dispose();
    map.remove();
    mount(doc);
    store.select(selection.ids, selection);
    binding.flush();
    expect(elements()).toEqual(html);
    const plain = (r: LayoutResult) => ({ order: [...r.order], rects: [...r.rects.entries()], bbox: r.bbox });
    expect(plain(layout)).toEqual(plain(renderer.layout!));
  });
});

describe('topic elements near the view', () => {
  const paths = () => branchLines().length;
  /** Points the view at a world position with a 200 × 200 view. */
  const look = (x: number, y: number, k = 1) => {
    renderer.zoom!.set({ x: -x * k, y: -y * k, k });
    renderer.viewChanged({ w: 200, h: 200 });
  };
  const all = ['n0', 'n1', 'n2', 'n3', 'n4', 'n5', 'n6'];

  test('boxes and branches far outside the view have no elements, and come back with the view', () => {
    store.select([]);
    binding.flush();
    look(-100, -100);
    expect([nodeIds(), paths()]).toEqual([all, 6]);
    look(5000, 5000);
    expect([nodeIds(), paths()]).toEqual([[], 0]);
    // Every topic keeps its place.
    const r = renderer.layout!.rects.get('n2')!;
    expect(renderer.rectOf('n2')).toEqual({ x: r.x, y: r.y, w: r.w, h: r.h });
    look(-100, -100);
    expect([nodeIds(), paths()]).toEqual([all, 6]);
  });

  test('the edited topic, the anchor and the selected topics keep their elements far from the view', () => {
    store.select(['n2', 'n4'], { anchorId: 'n4', editingId: null });
    binding.flush();
    look(5000, 5000);
    expect(nodeIds()).toEqual(['n2', 'n4']);
    store.select(['n5'], { anchorId: 'n5', editingId: 'n5' });
    binding.flush();
    expect(nodeIds()).toEqual(['n5']);
    expect(el('n5').classList.contains('is-editing')).toBe(true);
  });

  test('a topic outside the view whose title changes takes its new size without an element', async () => {
    store.select(['n6']);
    binding.flush();
    // The selection's anchor is brought into view at the next frame; the view then moves away.
    await new Promise((resolve) => requestAnimationFrame(resolve));
    setReducedMotionOverride(false);
    look(5000, 5000);
    expect(nodeIds()).toEqual(['n6']);
    const before = renderer.layout!.rects.get('n2')!.w;
    store.dispatch({ type: 'node.setTitle', id: 'n2', title: 'A1 with a much longer title' });
    binding.flush();
    expect(renderer.layout!.rects.get('n2')!.w).toBeGreaterThan(before);
    while (renderer.busy) await new Promise((resolve) => requestAnimationFrame(resolve));
    expect(nodeIds()).toEqual(['n6']);
  });

  test('after random views, edits and selections, the elements are those a fresh count gives, written as new ones', () => {
    const random = seededRandom(23);
    mountRandom(random, 150, 'balanced', (i) => `Topic ${i} ${'w'.repeat(Math.floor(random() * 12))}`);
    const ids = () => [...store.doc.nodes.keys()];
    const pick = () => ids()[Math.floor(random() * ids().length)]!;
    for (let step = 0; step < 40; step++) {
      const bbox = renderer.layout!.bbox;
      const roll = random();
      if (roll < 0.4) look(bbox.x + random() * bbox.w - 100, bbox.y + random() * bbox.h - 100, [0.25, 0.5, 1, 2][Math.floor(random() * 4)]);
      else if (roll < 0.55) store.dispatch({ type: 'node.setTitle', id: pick(), title: `T${step} ${'x'.repeat(Math.floor(random() * 30))}` });
      else if (roll < 0.65) {
        const id = pick();
        if (id !== store.doc.rootId) store.dispatch({ type: 'node.delete', id });
      } else if (roll < 0.75) {
        const parentId = pick();
        store.dispatch({ type: 'node.insert', parentId, index: 0, node: { id: `x${step}`, parentId, childIds: [], title: `New ${step}`, tags: [], collapsed: false } });
      } else if (roll < 0.85) {
        const id = pick();
        if (store.doc.nodes.get(id)!.childIds.length > 0) store.dispatch({ type: 'node.collapse', id, collapsed: !store.doc.nodes.get(id)!.collapsed });
      } else {
        const sel = [pick(), pick()];
        store.select(sel, { anchorId: sel[1]!, editingId: random() < 0.3 ? sel[1]! : null });
      }
      binding.flush();
      const depths = shownDepths(store.doc, null);
      const area = renderer.nearArea;
      const sel = store.selection;
      const want = [...depths.keys()].filter((id) => {
        const box = renderer.rectOf(id);
        const near = area === null || (box !== null && overlaps(area, box));
        return near || id === sel.editingId || id === sel.anchorId || sel.ids.includes(id);
      });
      expect(nodeIds()).toEqual(want);
      for (const id of want) {
        const topic = store.doc.nodes.get(id)!;
        const fresh = createTopicElement({
          topic,
          depth: depths.get(id)!,
          hidden: topic.collapsed && topic.childIds.length > 0 ? hiddenCount(store.doc, id) : 0,
          selected: sel.ids.includes(id),
          editing: sel.editingId === id,
        });
        expect(written(el(id))).toEqual(written(fresh));
      }
    }
  }, HEAVY_TEST_MS);

  test('another map loaded into the store is shown as the map mounted afresh shows it, with nothing of the one it replaced left or leaving', async () => {
    const random = seededRandom(31);
    mountRandom(random, 150, 'balanced', (i) => `Topic ${i} ${'w'.repeat(Math.floor(random() * 12))}`);
    const bbox = renderer.layout!.bbox;
    const view = { x: bbox.x + bbox.w / 3, y: bbox.y + bbox.h / 3, k: 0.5 };
    look(view.x, view.y, view.k);
    // Boxes of the map left in motion: a topic leaving, another growing in.
    setReducedMotionOverride(false);
    const ids = [...store.doc.nodes.keys()];
    store.dispatch({ type: 'node.delete', id: ids[40]! });
    store.dispatch({ type: 'node.insert', parentId: ids[3]!, index: 0, node: { id: 'fresh', parentId: ids[3]!, childIds: [], title: 'Fresh', tags: [], collapsed: false } });
    binding.flush();
    expect(renderer.busy).toBe(true);
    const nodes: { title: string; children: OutlineNode[] }[] = [{ title: 'Other root', children: [] }];
    for (let i = 1; i < 120; i++) {
      const node = { title: `Other ${i} ${'v'.repeat(Math.floor(random() * 20))}`, children: [] };
      nodes[Math.floor(random() * nodes.length)]!.children.push(node);
      nodes.push(node);
    }
    const other = documentFromTree(nodes[0]!, 'balanced', 'm');
    store.load(other);
    binding.flush();
    await new Promise((resolve) => requestAnimationFrame(resolve));
    const shown = {
      ids: nodeIds(),
      elements: [...map.querySelectorAll('.qv-node')].map(written),
      lines: branchLines(),
      layout: [...renderer.layout!.rects.entries()],
    };
    // Nothing moves: only the view may be on its way to the new map's selected topic.
    renderer.stopZoomAnimation();
    expect(renderer.busy).toBe(false);
    expect(shown.ids.every((id) => other.nodes.has(id!))).toBe(true);
    binding.dispose();
    map.remove();
    mount(other);
    look(view.x, view.y, view.k);
    expect(shown).toEqual({
      ids: nodeIds(),
      elements: [...map.querySelectorAll('.qv-node')].map(written),
      lines: branchLines(),
      layout: [...renderer.layout!.rects.entries()],
    });
    expect(shown.ids.length).toBeGreaterThan(0);
    expect(shown.ids.length).toBeLessThan(other.nodes.size);
  });

  test('another map loaded into the store has its elements made in a task of their own, before the frame that paints them', async () => {
    const other = documentFromTree({ title: 'Other root', children: [{ title: 'Other one', children: [{ title: 'Other deep' }] }, { title: 'Other two' }] }, 'logic-right', 'm');
    // Frames are held back, once the one the map asked for on mounting has come: what shows the
    // new map before one comes runs in a task.
    while (renderer.busy) await new Promise((resolve) => requestAnimationFrame(resolve));
    await new Promise((resolve) => requestAnimationFrame(resolve));
    const frames: FrameRequestCallback[] = [];
    const held = vi.spyOn(window, 'requestAnimationFrame').mockImplementation((run) => frames.push(run));
    try {
      store.load(other);
      // Loading changes nothing on the page yet: a view replaced meanwhile would throw the work away.
      expect(nodeIds()).toEqual(all);
      for (let i = 0; i < 100 && nodeIds()[0] !== other.rootId; i++) await nextTask();
      expect(frames.length).toBeGreaterThan(0);
    } finally {
      held.mockRestore();
    }
    const early = { ids: nodeIds(), elements: [...map.querySelectorAll('.qv-node')].map(written), layout: [...renderer.layout!.rects.entries()] };
    expect(early.ids).toEqual(['m0', 'm1', 'm2', 'm3']);
    // The frame that comes shows it as it is, and the map mounted afresh shows the same.
    for (const run of frames) run(performance.now());
    expect({ ids: nodeIds(), elements: [...map.querySelectorAll('.qv-node')].map(written), layout: [...renderer.layout!.rects.entries()] }).toEqual(early);
    binding.dispose();
    map.remove();
    mount(other);
    expect({ ids: nodeIds(), elements: [...map.querySelectorAll('.qv-node')].map(written), layout: [...renderer.layout!.rects.entries()] }).toEqual(early);
  });

  test('a growing title moves the boxes near the view; the others are at their new places at once, and found there by the view', async () => {
    const random = seededRandom(5);
    mountRandom(random, 120, 'org', undefined, (made) => Math.floor(random() * Math.min(made, 1 + made / 3)));
    setReducedMotionOverride(false);
    const root = renderer.layout!.rects.get(store.doc.rootId)!;
    look(root.x - 50, root.y - 50);
    const before = renderer.layout!;
    const grown = store.doc.nodes.get(store.doc.rootId)!.childIds[0]!;
    store.dispatch({ type: 'node.setTitle', id: grown, title: `A much wider title ${'w'.repeat(60)}` });
    binding.flush();
    const after = renderer.layout!;
    const near = (r: { x: number; y: number; w: number; h: number }) => overlaps(renderer.nearArea!, r);
    const shifted = after.order.filter((id) => before.rects.get(id)!.x !== after.rects.get(id)!.x);
    const seen = shifted.filter((id) => near(before.rects.get(id)!) || near(after.rects.get(id)!));
    const unseen = shifted.filter((id) => !seen.includes(id));
    expect([seen.length > 0, unseen.length > 0]).toEqual([true, true]);
    expect(renderer.busy).toBe(true);
    for (const id of unseen) expect(renderer.rectOf(id)).toEqual(pick(after.rects.get(id)!));
    while (renderer.busy) await new Promise((resolve) => requestAnimationFrame(resolve));
    // Wherever the view goes, each element is written at its box and each branch it meets is drawn.
    const bbox = after.bbox;
    for (const [x, y] of [[root.x - 50, root.y - 50], [bbox.x, bbox.y], [bbox.x + bbox.w - 150, bbox.y], [bbox.x + bbox.w / 2, bbox.y + bbox.h - 150]] as const) {
      if (x !== root.x - 50) look(x, y);
      for (const id of nodeIds()) {
        const r = after.rects.get(id!)!;
        expect([id, el(id!).style.marginLeft, el(id!).style.marginTop]).toEqual([id, `${r.x}px`, `${r.y}px`]);
      }
      const spans = after.order.filter((id) => {
        const r = after.rects.get(id)!;
        const p = r.parentId === null ? null : after.rects.get(r.parentId)!;
        if (!p) return false;
        const x0 = Math.min(r.x, p.x);
        const y0 = Math.min(r.y, p.y);
        return near({ x: x0, y: y0, w: Math.max(r.x + r.w, p.x + p.w) - x0, h: Math.max(r.y + r.h, p.y + p.h) - y0 });
      });
      const drawn = branchLines().map((b) => b.d);
      const want = spans.map((id) => {
        const r = after.rects.get(id)!;
        return edgePath(after.edgeKind, after.rects.get(r.parentId!)!, r, r.side);
      });
      expect(drawn).toEqual(want.sort());
    }
  });

  test('while boxes move, only what the screen can show is written each frame; the rest is written when the motion ends', () => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'performance'] });
    try {
      const random = seededRandom(7);
      mountRandom(random, 150, 'logic-right');
      vi.advanceTimersByTime(100);
      setReducedMotionOverride(false);
      const root = renderer.layout!.rects.get(store.doc.rootId)!;
      look(root.x + 100, root.y - 200, 0.5);
      const before = renderer.layout!;
      const parentId = store.doc.nodes.get(store.doc.rootId)!.childIds[0]!;
      store.dispatch({ type: 'node.insert', parentId, index: 0, node: { id: 'x', parentId, childIds: [], title: 'New', tags: [], collapsed: false } });
      binding.flush();
      const after = renderer.layout!;
      vi.advanceTimersByTime(17);
      expect(renderer.busy).toBe(true);
      const seen = renderedArea(renderer.zoom!.get(), { w: 200, h: 200 }, SEEN_MARGIN);
      // Where the page shows each box, to a thousandth of a pixel.
      const at = (id: string) => shownAt(el(id)).map((v) => v.toFixed(3));
      const px = (r: { x: number; y: number }) => [r.x.toFixed(3), r.y.toFixed(3)];
      const moved = after.order.filter((id) => before.rects.has(id) && before.rects.get(id)!.y !== after.rects.get(id)!.y && nodeIds().includes(id));
      const unseen = moved.filter((id) => !overlaps(seen, before.rects.get(id)!) && !overlaps(seen, renderer.rectOf(id)!));
      const inView = moved.filter((id) => !unseen.includes(id));
      expect([unseen.length > 0, inView.length > 0]).toEqual([true, true]);
      for (const id of unseen) expect([id, at(id)]).toEqual([id, px(before.rects.get(id)!)]);
      for (const id of inView) expect([id, at(id)]).toEqual([id, px(renderer.rectOf(id)!)]);
      vi.advanceTimersByTime(1000);
      expect(renderer.busy).toBe(false);
      for (const id of nodeIds()) expect([id, at(id!)]).toEqual([id, px(after.rects.get(id!)!)]);
      const near = (id: string) => {
        const r = after.rects.get(id)!;
        const p = after.rects.get(r.parentId!)!;
        const x0 = Math.min(r.x, p.x);
        const y0 = Math.min(r.y, p.y);
        return overlaps(renderer.nearArea!, { x: x0, y: y0, w: Math.max(r.x + r.w, p.x + p.w) - x0, h: Math.max(r.y + r.h, p.y + p.h) - y0 });
      };
      const want = after.order.filter((id) => after.rects.get(id)!.parentId !== null && near(id));
      expect(branchLines().map((b) => b.d)).toEqual(want.map((id) => {
        const r = after.rects.get(id)!;
        return edgePath(after.edgeKind, after.rects.get(r.parentId!)!, r, r.side);
      }).sort());
    } finally {
      vi.useRealTimers();
    }
  });

  test('boxes that move by the same distance are carried by their chunk: each box is shown where its motion is, and at rest by its margins alone', () => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'performance'] });
    try {
      // A chain under the root with a long tail of leaves: a topic added at its top moves the
      // leaves below it together, across several chunks of slots.
      const random = seededRandom(11);
      mountRandom(random, 400, 'logic-right', undefined, (made) => (made < 4 ? made - 1 : 3 - Math.floor(random() * 2)));
      vi.advanceTimersByTime(100);
      setReducedMotionOverride(false);
      const root = renderer.layout!.rects.get(store.doc.rootId)!;
      look(root.x - 50, root.y - 400, 0.25);
      const parentId = store.doc.nodes.get(store.doc.rootId)!.childIds[0]!;
      const shown = () => nodeIds().map((id) => el(id!));
      const placed = (e: HTMLElement) => ({ id: e.dataset.id, at: shownAt(e).map((v) => v.toFixed(3)) });
      const target = (e: HTMLElement) => ({ id: e.dataset.id, at: [renderer.rectOf(e.dataset.id!)!.x.toFixed(3), renderer.rectOf(e.dataset.id!)!.y.toFixed(3)] });
      const shifted = () => [...map.querySelectorAll<HTMLElement>('.qv-node-chunk')].filter((c) => c.style.transform !== '').length;
      for (const [index, title] of [[0, 'First'], [1, 'Second']] as const) {
        const before = new Map(shown().map((e) => [e, shownAt(e).join()]));
        watch();
        store.dispatch({ type: 'node.insert', parentId, index, node: { id: title, parentId, childIds: [], title, tags: [], collapsed: false } });
        binding.flush();
        for (let frame = 0; frame < 3; frame++) {
          vi.advanceTimersByTime(17);
          expect(renderer.busy).toBe(true);
          expect(shifted()).toBeGreaterThan(0);
          const seen = renderedArea(renderer.zoom!.get(), { w: 200, h: 200 }, SEEN_MARGIN);
          const inView = shown().filter((e) => overlaps(seen, renderer.rectOf(e.dataset.id!)!));
          expect(inView.map(placed)).toEqual(inView.map(target));
        }
        // Most boxes that moved were not written: they ride on their chunks.
        const moved = shown().filter((e) => before.has(e) && before.get(e) !== shownAt(e).join());
        const writes = touched();
        expect(moved.filter((e) => writes.has(e.dataset.id!)).length).toBeLessThan(moved.length / 2);
        if (index === 0) {
          // A topic removed while its chunk carries it leaves from where it is shown.
          const carried = shown().find((e) => chunkShift(e)[1] !== 0 && store.doc.nodes.get(e.dataset.id!)!.childIds.length === 0)!;
          const from = shownAt(carried).map((v) => v.toFixed(3));
          store.dispatch({ type: 'node.delete', id: carried.dataset.id! });
          binding.flush();
          const ghost = map.querySelector<HTMLElement>('.qv-nodes > .qv-node')!;
          expect([ghost.style.left, ghost.style.top].map((v) => parseFloat(v).toFixed(3))).toEqual(from);
        }
        vi.advanceTimersByTime(1000);
        expect(renderer.busy).toBe(false);
        expect(shifted()).toBe(0);
        const rest = (e: HTMLElement) => {
          const r = renderer.layout!.rects.get(e.dataset.id!)!;
          return { id: e.dataset.id, at: [`${r.x}px`, `${r.y}px`] };
        };
        expect(shown().map((e) => ({ id: e.dataset.id, at: [e.style.marginLeft, e.style.marginTop] }))).toEqual(shown().map(rest));
      }
    } finally {
      vi.useRealTimers();
    }
  });

  test.each([
    ['the view itself', { x: 0, y: 0, k: 1 }, true],
    ['a view half a view size away', { x: -100, y: 0, k: 1 }, true],
    ['a view beyond that', { x: -101, y: 0, k: 1 }, false],
    ['a view zoomed out', { x: 0, y: 0, k: 0.25 }, false],
    ['a view zoomed in far', { x: 0, y: 0, k: 7 }, false],
  ])('the area rendered for a view serves %s: %s', (_name, t, serves) => {
    expect(areaServes(renderedArea({ x: 0, y: 0, k: 1 }, { w: 200, h: 100 }), t, { w: 200, h: 100 })).toBe(serves);
  });
});
