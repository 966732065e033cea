// Cost of editing, typing, deleting half the map, undo and redo in the
// document store, beside the naive whole-record copy as the baseline.
import { enablePatches, produceWithPatches } from 'immer';
import { test } from 'vitest';
import { DocumentStore, createTopic, makeDocument, type MapDocument, type Topic } from '../ui/editor/model';

enablePatches();

const SIZES = [1011, 10000, 100000];

function report(name: string, value: number): void {
  process.stdout.write(`BENCH ${name} ${value.toFixed(4)} ms\n`);
}

function median(xs: number[]): number {
  const s = xs.slice().sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)]!;
}

/** A root with two branches of equal size, each filled breadth-first with fan-out 8. */
function generate(n: number): { doc: MapDocument; half: string; leaf: string } {
  const byId = new Map<string, { id: string; parentId: string | null; childIds: string[]; title: string }>();
  const add = (id: string, parentId: string | null, title: string) => {
    const t = { id, parentId, childIds: [] as string[], title };
    byId.set(id, t);
    if (parentId !== null) byId.get(parentId)!.childIds.push(id);
    return t;
  };
  add('t0', null, 'Root');
  const branches = [add('t1', 't0', 'Branch 0').id, add('t2', 't0', 'Branch 1').id];
  const per = Math.floor((n - 3) / 2);
  for (const [bi, branch] of branches.entries()) {
    const want = bi === 0 ? per : n - 3 - per;
    const queue = [branch];
    let head = 0;
    for (let made = 0; made < want; ) {
      const parentId = queue[head++]!;
      for (let k = 0; k < 8 && made < want; k++, made++) queue.push(add(`t${byId.size}`, parentId, `Topic ${byId.size}`).id);
    }
  }
  const all = [...byId.values()];
  return {
    doc: makeDocument({ id: 'bench', rootId: 't0', nodes: all.map((t) => createTopic(t)) }),
    half: branches[0]!,
    leaf: all[all.length - 1]!.id,
  };
}

/** The naive representation: one plain record of every topic, changed through immer. */
type PlainDoc = { nodes: Record<string, Topic> };

test('store', () => {
  for (const n of SIZES) {
    const { doc, half, leaf } = generate(n);

    // One title edit.
    const store = new DocumentStore(doc);
    const times: number[] = [];
    for (let i = 0; i < 300; i++) {
      const t0 = performance.now();
      store.dispatch({ type: 'node.setTitle', id: leaf, title: `Edit ${i}` });
      times.push(performance.now() - t0);
    }
    report(`store.settitle_ms.${n}`, median(times));

    // The same edit copying the whole nodes record.
    let plain: PlainDoc = { nodes: Object.fromEntries(doc.nodes) };
    const naive: number[] = [];
    for (let i = 0; i < 21; i++) {
      const t0 = performance.now();
      const [next] = produceWithPatches(plain, (d) => {
        d.nodes[leaf]!.title = `Edit ${i}`;
      });
      naive.push(performance.now() - t0);
      plain = next;
    }
    report(`store.settitle_naive_ms.${n}`, median(naive));

    // 500 keystrokes into one title.
    const typing = new DocumentStore(doc);
    let title = '';
    const t1 = performance.now();
    for (let i = 0; i < 500; i++) {
      title += String.fromCharCode(97 + (i % 26));
      typing.dispatch({ type: 'node.setTitle', id: leaf, title }, { coalesceKey: `title:${leaf}` });
    }
    report(`store.typing500_ms.${n}`, performance.now() - t1);

    // Delete the branch holding half the map, undo, redo.
    const del: number[] = [];
    const undo: number[] = [];
    const redo: number[] = [];
    for (let rep = 0; rep < 5; rep++) {
      const s = new DocumentStore(doc);
      let t = performance.now();
      if (!s.dispatch({ type: 'node.delete', id: half })) throw new Error('delete failed');
      del.push(performance.now() - t);
      t = performance.now();
      s.undo();
      undo.push(performance.now() - t);
      t = performance.now();
      s.redo();
      redo.push(performance.now() - t);
    }
    report(`store.delete_half_ms.${n}`, median(del));
    report(`store.undo_half_ms.${n}`, median(undo));
    report(`store.redo_half_ms.${n}`, median(redo));
  }
});
