import { describe, expect, test } from 'vitest';
import { installHitMarks } from './hitMarks';
import { topicElementId } from './topicElement';
import { createViewStore } from './viewStore';

/** A topic layer holding elements for the first `shown` of `total` topics t0, t1, … */
function layer(shown: number): HTMLElement {
  const nodes = document.createElement('div');
  for (let i = 0; i < shown; i++) {
    const el = document.createElement('div');
    el.className = 'qv-node';
    el.id = topicElementId(`t${i}`);
    el.dataset.id = `t${i}`;
    nodes.append(el);
  }
  document.body.append(nodes);
  return nodes;
}

/** The renderer's map of shown topics to their elements. */
const elementsOf = (nodes: HTMLElement): Map<string, HTMLElement> =>
  new Map([...nodes.querySelectorAll<HTMLElement>('.qv-node')].map((el) => [el.dataset.id!, el]));

const marked = (nodes: HTMLElement, cls: string): string[] =>
  [...nodes.querySelectorAll<HTMLElement>(`.${cls}`)].map((el) => el.dataset.id!);

describe('search hit marks', () => {
  // Few hits are looked up one by one; many (most without an element) by walking the elements.
  test.each([
    ['a few hits', 40, (i: number) => i % 7 === 0],
    ['thousands of hits', 5000, (i: number) => i % 3 === 0],
  ])('%s: every shown hit is marked, the current one too, and old marks go', (_name, total, isHit) => {
    const nodes = layer(30);
    const view = createViewStore();
    const stop = installHitMarks(nodes, view, elementsOf(nodes));
    const ids = Array.from({ length: total }, (_, i) => `t${i}`);
    const first = ids.filter((_, i) => isHit(i));
    view.getState().set({ searchOpen: true, hitIds: first, hitIndex: 1 });
    expect(marked(nodes, 'is-hit')).toEqual(first.filter((id) => Number(id.slice(1)) < 30));
    expect(marked(nodes, 'is-current')).toEqual([first[1]]);
    // The next keystroke: other hits.
    const second = ids.filter((_, i) => isHit(i + 1));
    view.getState().set({ hitIds: second, hitIndex: 0 });
    expect(marked(nodes, 'is-hit')).toEqual(second.filter((id) => Number(id.slice(1)) < 30));
    expect(marked(nodes, 'is-current')).toEqual([second[0]]);
    view.getState().set({ searchOpen: false, hitIds: [], hitIndex: 0 });
    expect(marked(nodes, 'is-hit')).toEqual([]);
    expect(marked(nodes, 'is-current')).toEqual([]);
    stop();
    nodes.remove();
  });
});
