// The assistant's snapshot of a map beside one JSON.stringify of the same topics, and 200 model
// operations applied to the store alone as one step (the browser benchmark takes them to the painted
// frame) beside the same editing operations dispatched straight to the store.
import { test } from 'vitest';
import { applyChanges } from '../ui/assistant/applier';
import { buildSnapshot } from '../ui/assistant/snapshot';
import type { ChangeOp } from '../ui/assistant/toolSchemas';
import { DocumentStore, createTopic, makeDocument, type MapDocument, type Topic } from '../ui/editor/model';

const report = (name: string, value: number) => process.stdout.write(`BENCH ${name} ${value.toFixed(3)} ms\n`);
const median = (xs: number[]) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
function time(runs: number, fn: () => void): number {
  const xs: number[] = [];
  for (let i = 0; i < runs; i++) {
    const t = performance.now();
    fn();
    xs.push(performance.now() - t);
  }
  return median(xs);
}

/** Breadth-first with fan-out 6; every fifth topic has a line of notes. */
function generate(n: number): MapDocument {
  const topics: { id: string; parentId: string | null; childIds: string[]; title: string; notes?: string }[] = [{ id: 't0', parentId: null, childIds: [], title: 'Root' }];
  for (let i = 1; i < n; i++) {
    const parent = topics[Math.floor((i - 1) / 6)]!;
    const t = { id: `t${i}`, parentId: parent.id, childIds: [] as string[], title: `Topic number ${i}`, ...(i % 5 === 0 ? { notes: `Notes of topic ${i}` } : {}) };
    parent.childIds.push(t.id);
    topics.push(t);
  }
  return makeDocument({ id: 'bench', rootId: 't0', nodes: topics.map((t) => createTopic(t) as Topic) });
}

test('assistant figures', () => {
  for (const n of [10000, 100000]) {
    const doc = generate(n);
    const all = [...doc.nodes.values()];
    report(`assistant.snapshot_ms.${n}`, time(9, () => buildSnapshot(doc)));
    report(`assistant.snapshot_baseline_ms.${n}`, time(9, () => JSON.stringify(all)));
  }
  const doc = generate(10000);
  const ops: ChangeOp[] = Array.from({ length: 200 }, (_, i) =>
    i % 2 === 0
      ? { op: 'add_node', id: `new:${i}`, parentId: `t${1 + i}`, afterId: null, title: `Added ${i}`, notes: null, tags: [], priority: null, task: null }
      : { op: 'set_title', id: `t${2000 + i}`, title: `Renamed ${i}` },
  );
  report('assistant.apply_store_ms.200ops.10000', time(9, () => applyChanges(new DocumentStore(doc), { label: 'Bench', ops })));
  report(
    'assistant.apply_store_baseline_ms.200ops.10000',
    time(9, () => {
      const store = new DocumentStore(doc);
      store.batch('Bench', () => {
        ops.forEach((op, i) => {
          if (op.op === 'add_node') store.dispatch({ type: 'node.insert', parentId: op.parentId, node: createTopic({ id: `n${i}`, parentId: op.parentId, title: op.title }) });
          else if (op.op === 'set_title') store.dispatch({ type: 'node.setTitle', id: op.id, title: op.title });
        });
      });
    }),
  );
});
