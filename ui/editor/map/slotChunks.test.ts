import { describe, expect, test } from 'vitest';
import { seededRandom } from '../testing/seededRandom';
import { CHUNK_CLASS, CHUNK_SLOTS, SlotChunks } from './slotChunks';

function setup() {
  const layer = document.createElement('div');
  // A leaving topic's clone sits in the layer itself and must be left alone.
  const ghost = document.createElement('div');
  ghost.className = 'ghost';
  layer.append(ghost);
  const slots = new Map<string, HTMLElement>();
  const slot = (id: string) => {
    let s = slots.get(id);
    if (!s) {
      s = document.createElement('div');
      s.dataset.id = id;
      slots.set(id, s);
    }
    return s;
  };
  const order = () => [...layer.querySelectorAll<HTMLElement>(`.${CHUNK_CLASS} > div`)].map((s) => s.dataset.id);
  const chunkSizes = () => [...layer.querySelectorAll(`:scope > .${CHUNK_CLASS}`)].map((c) => c.childElementCount);
  return { layer, ghost, slot, order, chunkSizes, chunks: new SlotChunks(layer) };
}

describe('SlotChunks', () => {
  test('random inserts, removals and rearrangements keep the order, bounded chunks, and the ghost last', () => {
    const random = seededRandom(3);
    const { layer, ghost, slot, order, chunkSizes, chunks } = setup();
    let expected: string[] = [];
    for (let step = 0; step < 3000; step++) {
      const r = random();
      if (r < 0.6 || expected.length === 0) {
        const id = `s${step}`;
        const k = Math.floor(random() * (expected.length + 1));
        expected.splice(k, 0, id);
        // A topic is always added after another; the first place is reached by a rearrangement.
        if (k === 0) chunks.arrange(expected.map(slot));
        else chunks.insertAfter(slot(id), slot(expected[k - 1]!));
      } else if (r < 0.9) {
        const k = Math.floor(random() * expected.length);
        chunks.remove(slot(expected[k]!));
        expected.splice(k, 1);
      } else {
        // Some slots leave, some arrive, and a block moves elsewhere.
        const next = expected.filter(() => random() > 0.1);
        const cut = next.splice(Math.floor(random() * next.length), Math.floor(random() * 40));
        next.splice(Math.floor(random() * (next.length + 1)), 0, ...cut, `a${step}`);
        for (const id of expected) if (!next.includes(id)) chunks.remove(slot(id));
        chunks.arrange(next.map(slot));
        expected = next;
      }
      if (step % 50 === 0 || step === 2999) {
        expect(order()).toEqual(expected);
        const sizes = chunkSizes();
        expect(sizes.every((n) => n > 0 && n <= 2 * CHUNK_SLOTS)).toBe(true);
        expect(layer.lastElementChild).toBe(ghost);
      }
    }
  });

  test('slots appended in order fill chunks of the set size', () => {
    const { slot, chunkSizes, chunks, order } = setup();
    const ids = Array.from({ length: 3 * CHUNK_SLOTS + 5 }, (_, i) => `s${i}`);
    chunks.arrange(ids.map(slot));
    expect(chunkSizes()).toEqual([CHUNK_SLOTS, CHUNK_SLOTS, CHUNK_SLOTS, 5]);
    expect(order()).toEqual(ids);
  });
});
