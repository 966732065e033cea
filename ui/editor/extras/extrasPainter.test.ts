// What the extras painter puts on the page: the shapes of the elements in their region paths, the
// hit shapes and labels of those near the view, and nothing once they go.
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { DocumentStore, documentFromTree } from '../model';
import { setReducedMotionOverride } from '../theme/motion';
import { bindMap, type MapBinding } from '../map/mapBinding';
import { MapRenderer } from '../map/renderer';
import { createViewStore } from '../map/viewStore';
import { installExtrasPainter, type ExtrasPainter } from './extrasPainter';

const SVG = 'http://www.w3.org/2000/svg';

let store: DocumentStore;
let map: HTMLElement;
let binding: MapBinding;
let painter: ExtrasPainter;

beforeEach(() => {
  setReducedMotionOverride(true);
  const doc = documentFromTree(
    {
      title: 'Root',
      children: [
        { title: 'Alpha', children: [{ title: 'A1' }, { title: 'A2' }] },
        { title: 'Beta', children: [{ title: 'B1' }] },
      ],
    },
    'logic-right',
    'n',
  );
  store = new DocumentStore(doc);
  const renderer = new MapRenderer();
  map = document.createElement('div');
  const world = document.createElement('div');
  const nodes = document.createElement('div');
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('class', 'qv-edges');
  const [back, branches, front] = [0, 1, 2].map(() => document.createElementNS(SVG, 'g')) as [SVGGElement, SVGGElement, SVGGElement];
  svg.append(back, branches, front);
  const labels = document.createElement('div');
  const hits = document.createElementNS(SVG, 'svg');
  const overlay = document.createElement('div');
  world.append(svg, nodes, hits, labels);
  map.append(world, overlay);
  document.body.append(map);
  binding = bindMap(store, createViewStore(), renderer, { map, world, nodes, branches, back, front, labels, hits, overlay }, { provideZoomService: false });
  painter = installExtrasPainter(store, renderer, { map, back, front, labels });
});

afterEach(() => {
  painter.dispose();
  binding.dispose();
  map.remove();
  setReducedMotionOverride(null);
});

/** Lets the painter's queued repaint run. */
const settled = () => new Promise<void>((r) => queueMicrotask(r));
const q = (sel: string) => [...map.querySelectorAll(sel)];

describe('extras painter', () => {
  test('draws every element near the view with its hit shape and label, and removes them with it', async () => {
    store.batch('Add', () => {
      store.dispatch({ type: 'relationship.set', relationship: { id: 'r1', fromId: 'n1', toId: 'n4', bend: 60, label: 'because' } });
      store.dispatch({ type: 'relationship.set', relationship: { id: 'r2', fromId: 'n2', toId: 'n5', bend: -30 } });
      store.dispatch({ type: 'boundary.set', boundary: { id: 'b1', nodeId: 'n1', label: 'Area' } });
    });
    await settled();
    // Both curves and both arrow heads are drawn, as subpaths of the paths of the regions they cross.
    const curves = q('.qv-rel').map((e) => e.getAttribute('d')).join('');
    for (const id of ['r1', 'r2']) expect(curves).toContain(map.querySelector(`.qv-hit[data-extra="${id}"]`)!.getAttribute('d')!.split('C')[0]);
    expect(q('.qv-rel__arrow').flatMap((e) => e.getAttribute('d')!.match(/M/g) ?? []).length).toBe(2);
    expect(q('[data-extra]:not(.qv-xlabel)').map((e) => e.getAttribute('data-extra')).sort()).toEqual(['b1', 'r1', 'r2']);
    expect(map.querySelector('[d*="NaN"]')).toBeNull();
    // Labels are SVG text in the labels layer's SVG, placed at whole pixels rather than transformed,
    // each with its hit area over its paper.
    const labelsShown = q('.qv-xlabel');
    expect(labelsShown.map((e) => e.textContent).sort()).toEqual(['Area', 'because']);
    for (const label of labelsShown) {
      expect(label.closest('svg')?.classList.contains('qv-xlabels__shapes')).toBe(true);
      expect(label.getAttribute('transform')).toBeNull();
      const back = label.querySelector('.qv-xlabel__back')!;
      const box = ['x', 'y'].map((a) => back.getAttribute(a));
      expect(box).toEqual([expect.stringMatching(/^-?\d+$/), expect.stringMatching(/^-?\d+$/)]);
      expect(['x', 'y', 'width', 'height'].map((a) => label.querySelector('.qv-hit')!.getAttribute(a))).toEqual(['x', 'y', 'width', 'height'].map((a) => back.getAttribute(a)));
    }

    store.selectExtra('r2');
    await settled();
    // The selected one is drawn apart, whole, with its mark; the other stays in the region paths.
    expect(q('.qv-rel[data-selected]').map((e) => e.getAttribute('d'))).toEqual([map.querySelector('.qv-hit[data-extra="r2"]')!.getAttribute('d')]);
    expect(q('.qv-rel:not([data-selected])').map((e) => e.getAttribute('d')).join('')).not.toContain(map.querySelector('.qv-hit[data-extra="r2"]')!.getAttribute('d')!.split('C')[0]);
    expect(q('.qv-rel__handle[data-bend="r2"]').length).toBe(1);

    store.batch('Remove', () => {
      for (const id of ['r1', 'r2']) store.dispatch({ type: 'relationship.remove', id });
      store.dispatch({ type: 'boundary.remove', id: 'b1' });
    });
    await settled();
    expect(q('.qv-rel, .qv-rel__arrow, .qv-boundary, [data-extra], .qv-xlabel').length).toBe(0);
  });
});
