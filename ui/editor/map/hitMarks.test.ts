import { describe, expect, test, vi } from 'vitest';
import type { Rect } from '../layout';
import { installHitMarks, outlinePath, type HitMarkSource } from './hitMarks';
import { topicElementId } from './topicElement';
import { createViewStore } from './viewStore';

const SVG = 'http://www.w3.org/2000/svg';

/**
 * A topic layer holding elements for the first `shown` of the topics t0, t1, …, each 100 × 20 one
 * below the other, and a renderer that knows their boxes; `paint` calls its painters.
 */
function world(shown: number) {
  const nodes = document.createElement('div');
  const layer = document.createElementNS(SVG, 'svg');
  const elements = new Map<string, HTMLElement>();
  const boxes = new Map<string, Rect>();
  for (let i = 0; i < shown; i++) {
    const el = document.createElement('div');
    el.className = i === 0 ? 'qv-node qv-node--l0' : 'qv-node';
    el.id = topicElementId(`t${i}`);
    el.dataset.id = `t${i}`;
    nodes.append(el);
    elements.set(`t${i}`, el);
    boxes.set(`t${i}`, { x: 0, y: i * 30, w: 100, h: 20 });
  }
  document.body.append(nodes, layer);
  const renderer: HitMarkSource & { nearArea: Rect | null } = {
    elements,
    painters: new Set(),
    rectOf: (id) => boxes.get(id) ?? null,
    nearArea: null,
  };
  const paint = () => {
    for (const p of renderer.painters) p(renderer as never);
  };
  /** The topics outlined: those whose box the path holds an outline around. */
  const outlined = () => {
    const drawn = outlines(layer.querySelector('path')?.getAttribute('d') ?? '');
    return [...boxes]
      .filter(([, b]) => drawn.some((o) => o.x === b.x - 3.5 && o.y === b.y - 3.5 && o.w === b.w + 7 && o.h === b.h + 7))
      .map(([id]) => id);
  };
  const current = () => [...nodes.querySelectorAll<HTMLElement>('.is-current')].map((el) => el.dataset.id!);
  const remove = () => {
    nodes.remove();
    layer.remove();
  };
  return { nodes, layer, elements, boxes, renderer, paint, outlined, current, remove };
}

/** The boxes that each closed piece of a path (of lines, arcs and moves) spans. */
function outlines(d: string): Rect[] {
  return d
    .split('M')
    .filter((piece) => piece !== '')
    .map((piece) => {
      const xs: number[] = [];
      const ys: number[] = [];
      for (const [, cmd, args] of ('M' + piece).matchAll(/([MHVAZ])([^MHVAZ]*)/g)) {
        const n = args!.trim().split(/\s+/).map(Number);
        if (cmd === 'M' || cmd === 'A') {
          xs.push(n.at(-2)!);
          ys.push(n.at(-1)!);
        } else if (cmd === 'H') xs.push(n[0]!);
        else if (cmd === 'V') ys.push(n[0]!);
      }
      const x = Math.min(...xs);
      const y = Math.min(...ys);
      return { x, y, w: Math.max(...xs) - x, h: Math.max(...ys) - y };
    });
}

describe('an outline around a box', () => {
  // The corner radius grows by the outset, and never beyond half the outline's shorter side.
  test.each([
    ['square corners', { x: 0, y: 0, w: 100, h: 20 }, 0, 0],
    ['a topic of 8 px corners', { x: 10, y: 20, w: 100, h: 20 }, 8, 11.5],
    ['a box too low for its corners', { x: 0, y: 0, w: 100, h: 10 }, 24, 8.5],
    ['a box of no size', { x: 5, y: 5, w: 0, h: 0 }, 8, 3.5],
  ])('%s', (_name, box, r, corner) => {
    const d = outlinePath(box, r);
    expect(outlines(d)).toEqual([{ x: box.x - 3.5, y: box.y - 3.5, w: box.w + 7, h: box.h + 7 }]);
    expect(d).not.toContain('NaN');
    expect([...d.matchAll(/A(\S+) /g)].map((m) => Number(m[1]))).toEqual([corner, corner, corner, corner]);
  });
});

describe('search hit marks', () => {
  // Few hits are looked up one by one; many (most without an element) by walking the elements.
  test.each([
    ['a few hits', 40, (i: number) => i % 7 === 0],
    ['thousands of hits', 5000, (i: number) => i % 3 === 0],
  ])('%s: every shown hit but the current one is outlined, the current one is marked, and old marks go', (_name, total, isHit) => {
    const w = world(30);
    const view = createViewStore();
    const stop = installHitMarks(w.layer, w.nodes, view, w.renderer);
    const ids = Array.from({ length: total }, (_, i) => `t${i}`);
    const shown = (hits: string[], current: string) => hits.filter((id) => Number(id.slice(1)) < 30 && id !== current);
    const first = ids.filter((_, i) => isHit(i));
    view.getState().set({ searchOpen: true, hitIds: first, hitIndex: 1 });
    expect(w.outlined()).toEqual(shown(first, first[1]!));
    expect(w.current()).toEqual([first[1]]);
    // The next keystroke: other hits.
    const second = ids.filter((_, i) => isHit(i + 1));
    view.getState().set({ hitIds: second, hitIndex: 0 });
    expect(w.outlined()).toEqual(shown(second, second[0]!));
    expect(w.current()).toEqual([second[0]]);
    view.getState().set({ searchOpen: false, hitIds: [], hitIndex: 0 });
    expect(w.outlined()).toEqual([]);
    expect(w.current()).toEqual([]);
    stop();
    w.remove();
  });

  test('an outline follows its box at each paint, and leaves with the element or the area near the view', () => {
    const w = world(10);
    const view = createViewStore();
    const stop = installHitMarks(w.layer, w.nodes, view, w.renderer);
    view.getState().set({ searchOpen: true, hitIds: ['t0', 't2', 't4', 't6'], hitIndex: 3 });
    expect(w.outlined()).toEqual(['t0', 't2', 't4']);
    // A box moves: its outline follows at the next paint.
    w.boxes.set('t2', { x: 50, y: 60, w: 120, h: 20 });
    w.paint();
    expect(w.outlined()).toEqual(['t0', 't2', 't4']);
    // The view moves away from t4 and t4's element goes: neither keeps an outline; both come back.
    w.renderer.nearArea = { x: -10, y: -10, w: 200, h: 100 };
    w.elements.delete('t0');
    w.paint();
    expect(w.outlined()).toEqual(['t2']);
    w.renderer.nearArea = null;
    w.elements.set('t0', w.nodes.querySelector('#' + CSS.escape(topicElementId('t0')))!);
    w.paint();
    expect(w.outlined()).toEqual(['t0', 't2', 't4']);
    stop();
    expect(w.outlined()).toEqual([]);
    expect(w.renderer.painters.size).toBe(0);
    w.remove();
  });

  test('an element recycled for the current topic takes its mark, and gives it up for another topic', async () => {
    const w = world(3);
    const view = createViewStore();
    const stop = installHitMarks(w.layer, w.nodes, view, w.renderer);
    view.getState().set({ searchOpen: true, hitIds: ['t1', 'x9'], hitIndex: 1 });
    const el = w.elements.get('t2')!;
    el.dataset.id = 'x9';
    await vi.waitFor(() => expect(w.current()).toEqual(['x9']));
    el.dataset.id = 't2';
    await vi.waitFor(() => expect(w.current()).toEqual([]));
    stop();
    w.remove();
  });
});
