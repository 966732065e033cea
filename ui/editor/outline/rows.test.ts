// The outline's rows and their positions followed from one version of a document to the next equal
// those made afresh, on random edits of a random map.
import { expect, test } from 'vitest';
import { seededRandom } from '../testing/seededRandom';
import { DocumentStore, createTopic, documentFromTree, type EditOp, type OutlineNode } from '../model';
import { ROW_HEIGHT, RowGeometry } from './geometry';
import { OutlineRows } from './rows';

function randomTree(random: () => number, size: number): OutlineNode {
  const root: OutlineNode & { children: OutlineNode[] } = { title: 'root', children: [] };
  const all: (OutlineNode & { children: OutlineNode[] })[] = [root];
  for (let i = 1; i < size; i++) {
    const node = { title: `t${i}`, children: [] as OutlineNode[], collapsed: random() < 0.1 };
    all[Math.floor(random() * all.length)]!.children.push(node);
    all.push(node);
  }
  return root;
}

test.each([1, 2, 3])('rows and positions followed through 300 random edits equal those made afresh (seed %i)', (seed) => {
  const random = seededRandom(seed);
  const store = new DocumentStore(documentFromTree(randomTree(random, 60)));
  const pick = (): string => {
    const ids = [...store.doc.nodes.keys()];
    return ids[Math.floor(random() * ids.length)]!;
  };
  let focus: string | null = null;
  let rows = OutlineRows.of(store.doc, focus);
  // Row positions followed the same way, with a few rows measured taller.
  const geometry = new RowGeometry();
  const measured = new Map<string, number>();
  geometry.setRows(rows.ids);
  for (let step = 0; step < 300; step++) {
    const r = random();
    const id = pick();
    const t = store.doc.nodes.get(id)!;
    let op: EditOp;
    if (r < 0.35) op = { type: 'node.insert', parentId: id, index: Math.floor(random() * (t.childIds.length + 1)), node: createTopic({ title: 'n' }) };
    else if (r < 0.5) op = { type: 'node.setTitle', id, title: `x${step}` };
    else if (r < 0.65) op = { type: 'node.collapse', id, collapsed: !t.collapsed };
    else if (r < 0.8) op = { type: 'node.delete', id, keepChildren: random() < 0.5 };
    else op = { type: 'node.move', id, parentId: pick() };
    store.dispatch(op);
    if (random() < 0.05) focus = random() < 0.5 ? null : pick();
    const before = rows;
    rows = rows.follow(store.doc, focus);
    const at = rows.splicedAt(before.ids);
    geometry.setRows(rows.ids, at === null ? null : { from: before.ids, at });
    if (random() < 0.2) {
      const id = pick();
      geometry.measure(id, 40);
      measured.set(id, 40);
    }
    const fresh = OutlineRows.of(store.doc, focus);
    expect(rows.ids).toEqual(fresh.ids);
    expect(rows.ids.map((_, i) => rows.depthAt(i))).toEqual(fresh.ids.map((_, i) => fresh.depthAt(i)));
    const probe = pick();
    expect(rows.indexOf(probe)).toBe(fresh.indexOf(probe));
    expect(rows.ids.map((_, i) => geometry.top(i))).toEqual(rows.ids.map((_, i) => freshTop(i)));
    expect(geometry.total).toBe(freshTop(rows.length));
    function freshTop(i: number): number {
      let y = 0;
      for (let k = 0; k < i; k++) y += measured.get(rows.ids[k]!) ?? ROW_HEIGHT;
      return y;
    }
  }
});
