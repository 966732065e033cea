import { test } from 'vitest';
import { DocumentStore, createTopic, makeDocument, newDocument, type Topic } from './editor/model';
import { copyPayload, payloadJson, payloadSteps, renewIdsSteps } from './editor/clipboard/payload';

function big(n: number) {
  const nodes: Topic[] = [];
  const kids: string[][] = [];
  for (let i = 0; i < n; i++) { kids.push([]); if (i) kids[Math.floor((i - 1) / 8)]!.push(`t${i}`); }
  for (let i = 0; i < n; i++) nodes.push(createTopic({ id: `t${i}`, parentId: i ? `t${Math.floor((i - 1) / 8)}` : null, childIds: kids[i]!, title: `Topic number ${i} with some words` }));
  return makeDocument({ id: 'd', rootId: 't0', nodes });
}
function steps<T>(g: Iterator<unknown, T>): [T, number, number] {
  let longest = 0; const t0 = performance.now(); let last = t0;
  for (;;) { const r = g.next(); const now = performance.now(); longest = Math.max(longest, now - last); last = now; if (r.done) return [r.value, longest, now - t0]; }
}
test('probe', () => {
  const doc = big(100_000);
  const json = payloadJson(copyPayload(doc, [doc.rootId]));
  let t = performance.now(); JSON.parse(json); console.log('JSON.parse', performance.now() - t);
  const [p, l1, a1] = steps(payloadSteps(json)); console.log('payloadSteps longest', l1, 'all', a1);
  const [r, l2, a2] = steps(renewIdsSteps(p!)); console.log('renew longest', l2, 'all', a2);
  const store = new DocumentStore(newDocument());
  t = performance.now(); store.dispatch({ type: 'subtree.insert', parentId: store.doc.rootId, rootIds: r.rootIds, nodes: r.nodes }); console.log('dispatch', performance.now() - t, store.doc.nodes.size);
}, 300000);
