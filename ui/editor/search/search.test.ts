import { describe, expect, it } from 'vitest';
import { createDocumentStore, documentFromTree, type MapDocument } from '../model';
import { createViewStore } from '../map/viewStore';
import { ServiceRegistry } from '../actions';
import { setFocusRoot } from '../focus/focusRoot';
import { foldForSearch, foldedTopicText, searchCounter, searchTopics, stepIndex } from './searchTopics';

// t0 Root
//   t1 Café crème (tags: drink)       t2 Plan (collapsed)
//                                        t3 Résumé notes (notes: "ask Zoë")
//                                        t4 Links (href: https://example.org/budget)
//   t5 Crème brûlée (tags: DESSERT)
const doc: MapDocument = documentFromTree(
  {
    title: 'Root',
    children: [
      { title: 'Café crème', tags: ['drink'] },
      {
        title: 'Plan',
        collapsed: true,
        children: [
          { title: 'Résumé', notes: 'ask Zoë' },
          { title: 'Links', href: 'https://example.org/budget' },
        ],
      },
      { title: 'Crème brûlée', tags: ['DESSERT'] },
    ],
  },
  'balanced',
  't',
);

describe('foldForSearch', () => {
  it('drops accents and lower-cases, so accented and plain capitals meet', () => {
    expect(foldForSearch('CRÈME Brûlée')).toBe(foldForSearch('creme brulee'));
    expect(foldForSearch('Å')).toBe('a');
  });
});

describe('searchTopics', () => {
  it.each([
    ['creme', ['t1', 't5']],
    ['CRÈME', ['t1', 't5']],
    ['brulee creme', ['t5']],
    ['  creme   cafe ', ['t1']],
    ['zoe', ['t3']], // only in the notes, inside a collapsed branch
    ['dessert', ['t5']], // only in a tag
    ['budget', ['t4']], // only in the link
    ['eme', ['t1', 't5']],
    ['nothing', []],
    ['', []],
    ['   ', []],
  ])('%j finds %j', (query, hits) => {
    expect(searchTopics(doc, query, null)).toEqual(hits);
  });

  it('searches only under the given root, and under the whole map when it is not a topic', () => {
    expect(searchTopics(doc, 'l', 't2')).toEqual(['t2', 't4']);
    expect(searchTopics(doc, 'creme', 'gone')).toEqual(['t1', 't5']);
  });

  it('answers a query typed on, taken back or changed like a fresh search, on the same and on a changed map', () => {
    // Keystroke by keystroke, as the field sends them; each answer is checked against a walk of
    // the map done here.
    const fresh = (d: MapDocument, query: string): string[] => {
      const words = foldForSearch(query).split(/\s+/u).filter((w) => w !== '');
      if (words.length === 0) return [];
      const out: string[] = [];
      const visit = (id: string): void => {
        const t = d.nodes.get(id)!;
        if (words.every((w) => foldedTopicText(t).includes(w))) out.push(id);
        for (const c of t.childIds) visit(c);
      };
      visit(d.rootId);
      return out;
    };
    const typed = ['c', 'cr', 'cre', 'crem', 'creme', 'creme ', 'creme b', 'creme br', 'creme b', 'creme ', 'creme', 'cafe', 'e', 'e l', 'ee'];
    for (const q of typed) expect(searchTopics(doc, q, null), q).toEqual(fresh(doc, q));
    const changed = documentFromTree({ title: 'Root', children: [{ title: 'Crème' }, { title: 'Crème brûlée fraîche' }] }, 'balanced', 't');
    for (const q of typed) expect(searchTopics(changed, q, null), q).toEqual(fresh(changed, q));
    // The same query under another root.
    expect(searchTopics(doc, 'e', 't2')).toEqual(['t2', 't3', 't4'].filter((id) => fresh(doc, 'e').includes(id)));
  });

  it('reuses the folded text of an unchanged topic record', () => {
    const t = doc.nodes.get('t1')!;
    expect(foldedTopicText(t)).toBe(foldedTopicText(t));
    expect(foldedTopicText({ ...t, title: 'Tea' })).toContain('tea');
  });
});

describe('counter and steps', () => {
  it.each([
    ['', 0, 0, ''],
    ['x', 0, 0, '0/0'],
    ['x', 7, 1, '2/7'],
  ])('query %j with %i hits at %i reads %j', (q, n, i, text) => {
    expect(searchCounter(q, n, i)).toBe(text);
  });

  it.each([
    [['a', 'b', 'c'], 'c', 1, 0], // wraps forward
    [['a', 'b', 'c'], 'a', -1, 2], // wraps backward
    [['a', 'b', 'c'], 'b', 1, 2],
    [['a', 'c'], 'b', 1, 0], // the current hit is gone
    [['a', 'c'], 'b', -1, 1],
    [['a', 'c'], null, 1, 0],
  ] as const)('from %j at %j by %i goes to %i', (hits, prev, d, next) => {
    expect(stepIndex(hits, prev, d)).toBe(next);
  });
});

describe('setFocusRoot', () => {
  const setup = (selected: string) => {
    const store = createDocumentStore(doc);
    store.select([selected], { anchorId: selected });
    const view = createViewStore({ hitIds: ['t1'], hitIndex: 0, mode: 'outline' });
    return { store, view, ctx: new ServiceRegistry() };
  };

  it('treats the root as leaving focus', () => {
    const { store, view, ctx } = setup('t1');
    setFocusRoot(store, view, ctx, 't2');
    expect(view.getState().focusRootId).toBe('t2');
    setFocusRoot(store, view, ctx, 't0');
    expect(view.getState().focusRootId).toBeNull();
  });

  it.each([
    ['t1', ['t2']], // outside the subtree: the focus root is selected
    ['t3', ['t3']], // inside: the selection stays
  ])('with %s selected, focusing t2 selects %j and clears the hits', (selected, after) => {
    const { store, view, ctx } = setup(selected);
    setFocusRoot(store, view, ctx, 't2');
    expect(store.selection.ids).toEqual(after);
    expect(view.getState().hitIds).toEqual([]);
  });
});
