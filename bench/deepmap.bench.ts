// @vitest-environment happy-dom
// Deep and big maps: selecting everything on a chain 10,000 topics deep and deleting it, beside the
// same on a bushy map of the same size (a cost that grows with depth shows as a ratio well above 1);
// deleting 10,000 selected siblings, beside one branch of that size;
// and a keystroke in the title of a collapsed topic that hides 37,000 topics, beside one in a
// leaf's title, as the map's topic elements follow it.
import { test } from 'vitest';
import { deleteTopics, selectAllVisible } from '../ui/editor/commands';
import { MapRenderer } from '../ui/editor/map/renderer';
import { shownDepths } from '../ui/editor/map/shown';
import { TopicLayer } from '../ui/editor/map/topicLayer';
import { createTopic, DocumentStore, makeDocument, type MapDocument, type Topic } from '../ui/editor/model';

const N = 10000;

function report(name: string, value: number): void {
  process.stdout.write(`BENCH ${name} ${value.toFixed(3)} ms\n`);
}

function median(xs: number[]): number {
  const s = xs.slice().sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)]!;
}

/** The root and `n` topics below it, each topic's parent `parentOf(i)` of the earlier ones. */
function tree(n: number, parentOf: (i: number) => number): MapDocument {
  const topics: { id: string; parentId: string | null; childIds: string[] }[] = [{ id: 't0', parentId: null, childIds: [] }];
  for (let i = 1; i <= n; i++) {
    const p = topics[parentOf(i)]!;
    topics.push({ id: `t${i}`, parentId: p.id, childIds: [] });
    p.childIds.push(`t${i}`);
  }
  return makeDocument({ id: 'bench', rootId: 't0', nodes: topics.map((t): Topic => createTopic(t)) });
}

function selectAllAndDelete(doc: MapDocument): number {
  const store = new DocumentStore(doc);
  const env = { store, focusRootId: null };
  const t0 = performance.now();
  selectAllVisible(env);
  deleteTopics(env, false);
  return performance.now() - t0;
}

test('deep maps', () => {
  const chain = tree(N, (i) => i - 1);
  const bushy = tree(N, (i) => Math.floor((i - 1) / 8));
  const deep: number[] = [];
  const wide: number[] = [];
  for (let i = 0; i < 5; i++) {
    deep.push(selectAllAndDelete(chain));
    wide.push(selectAllAndDelete(bushy));
  }
  report(`deep.select_all_delete_ms.chain${N}`, median(deep));
  report(`deep.select_all_delete_ms.bushy${N}`, median(wide));

  // Deleting N selected siblings at once, beside deleting one topic with N topics below it.
  const flat = tree(N, () => 0);
  const siblings = deleteSelected(flat, flat.nodes.get('t0')!.childIds);
  const branch = deleteSelected(tree(N, (i) => (i === 1 ? 0 : 1)), ['t1']);
  report(`deep.delete_siblings_ms.${N}`, siblings);
  report(`deep.delete_branch_ms.${N}`, branch);
});

function deleteSelected(doc: MapDocument, ids: readonly string[]): number {
  const store = new DocumentStore(doc);
  store.select(ids);
  const t0 = performance.now();
  deleteTopics({ store, focusRootId: null }, false);
  return performance.now() - t0;
}

test('a keystroke in a collapsed title', () => {
  const HIDDEN = 37000;
  // t1 is collapsed over a bushy branch of HIDDEN topics; t2 is a leaf beside it.
  const doc = tree(HIDDEN + 2, (i) => (i <= 2 ? 0 : i === 3 ? 1 : Math.floor((i - 4) / 8) + 3));
  const store = new DocumentStore(doc);
  store.dispatch({ type: 'node.collapse', id: 't1', collapsed: true });
  const layer = new TopicLayer(document.createElement('div'), new MapRenderer());
  layer.sync(store.doc, shownDepths(store.doc, null), store.selection);
  const keystroke = (id: string, i: number): number => {
    const t0 = performance.now();
    store.dispatch({ type: 'node.setTitle', id, title: `Title ${i}` });
    layer.update(store.doc, [id], store.selection);
    return performance.now() - t0;
  };
  const collapsed: number[] = [];
  const leaf: number[] = [];
  for (let i = 0; i < 60; i++) {
    collapsed.push(keystroke('t1', i));
    leaf.push(keystroke('t2', i));
  }
  report(`deep.keystroke_collapsed_ms.${HIDDEN}`, median(collapsed));
  report(`deep.keystroke_leaf_ms.${HIDDEN}`, median(leaf));
});
