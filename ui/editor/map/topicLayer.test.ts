// The topic elements' own bookkeeping: what a change costs in topic lookups, and the fold counts.
import { expect, test } from 'vitest';
import { DocumentStore, documentFromTree, type OutlineNode } from '../model';
import { countingLookups } from '../model/testFixtures';
import { MapRenderer } from './renderer';
import { shownDepths } from './shown';
import { TopicLayer } from './topicLayer';

test("typing in a collapsed topic's title does not count its hidden branch again", () => {
  const leaves: OutlineNode[] = Array.from({ length: 3000 }, (_, i) => ({ title: `Leaf ${i}` }));
  const store = new DocumentStore(documentFromTree({ title: 'Root', children: [{ title: 'Big', collapsed: true, children: leaves }] }, 'logic-right', 'n'));
  const layer = new TopicLayer(document.createElement('div'), new MapRenderer());
  layer.sync(store.doc, shownDepths(store.doc, null), store.selection);
  layer.setNear('n1', true);
  const fold = () => layer.elementOf('n1')!.querySelector('.qv-node__fold')!.textContent;
  expect(fold()).toBe('3000');

  store.dispatch({ type: 'node.setTitle', id: 'n1', title: 'Bigger' });
  const { doc, lookups } = countingLookups(store.doc);
  layer.update(doc, ['n1'], store.selection);
  expect(layer.elementOf('n1')!.getAttribute('aria-label')).toBe('Bigger');
  expect(fold()).toBe('3000');
  expect(lookups()).toBeLessThan(10);

  // A change below it counts anew.
  store.dispatch({ type: 'node.delete', id: 'n2' });
  layer.sync(store.doc, shownDepths(store.doc, null), store.selection);
  expect(fold()).toBe('2999');
});
