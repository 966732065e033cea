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

  test('the slot holding the focus is never moved: it waits out of place until the focus leaves', () => {
    const { layer, slot, order, chunkSizes, chunks } = setup();
    document.body.append(layer);
    const ids = Array.from({ length: 2 * CHUNK_SLOTS }, (_, i) => `s${i}`);
    chunks.arrange(ids.map(slot));
    // A title being typed in the last slot of a full chunk.
    const title = document.createElement('span');
    title.tabIndex = 0;
    slot(ids[ids.length - 1]!).append(title);
    title.focus();
    let blurs = 0;
    title.addEventListener('blur', () => blurs++);
    // Slots arrive before it and overfill its chunk; then the order wants it first.
    for (let k = 0; k < 5; k++) chunks.insertAfter(slot(`n${k}`), slot('s0'));
    const wanted = [ids[ids.length - 1]!, ...ids.slice(0, 1), ...Array.from({ length: 5 }, (_, k) => `n${k}`), ...ids.slice(1, -1)];
    expect(chunks.arrange(wanted.map(slot))).toBe(false);
    expect(document.activeElement).toBe(title);
    expect(blurs).toBe(0);
    expect(order().filter((id) => id !== ids[ids.length - 1])).toEqual(wanted.slice(1));
    expect(chunkSizes().every((n) => n > 0 && n <= 2 * CHUNK_SLOTS)).toBe(true);
    title.blur();
    expect(chunks.arrange(wanted.map(slot))).toBe(true);
    expect(order()).toEqual(wanted);
    layer.remove();
  });
});
