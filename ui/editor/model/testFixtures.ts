// Small documents shared by the model's tests.
import { createTopic, documentFromTree, makeDocument, type MapDocument, type Topic } from './index';

// R(p0): A(p1)[A1(p2), A2(p3)], B(p4, collapsed)[B1(p5)], C(p6)
export const fixture = () =>
  documentFromTree(
    {
      title: 'R',
      children: [
        { title: 'A', children: [{ title: 'A1' }, { title: 'A2' }] },
        { title: 'B', collapsed: 1, children: [{ title: 'B1' }] },
        { title: 'C' },
      ],
    },
    'balanced',
    'p',
  );

/** A chain of `depth` topics under the root, each the only child of the one before. */
export function chain(depth: number) {
  const topics: Topic[] = [];
  for (let i = 0; i <= depth; i++) {
    topics.push(createTopic({ id: `c${i}`, parentId: i === 0 ? null : `c${i - 1}`, childIds: i < depth ? [`c${i + 1}`] : [] }));
  }
  return makeDocument({ id: 'chain', rootId: 'c0', nodes: topics });
}


/** The document with every topic lookup counted: a cost in lookups, the same on any machine. */
export function countingLookups(doc: MapDocument): { doc: MapDocument; lookups: () => number } {
  let n = 0;
  const nodes = new Proxy(doc.nodes, {
    get(target, key) {
      if (key === 'get' || key === 'has') {
        return (id: string) => {
          n++;
          return key === 'get' ? target.get(id) : target.has(id);
        };
      }
      const value: unknown = Reflect.get(target, key, target);
      return typeof value === 'function' ? value.bind(target) : value;
    },
  });
  return { doc: { ...doc, nodes }, lookups: () => n };
}
