// Large map files for the benchmarks of the real application.

/** A balanced map file: the root, `branches` branches and the rest of the topics spread below them. */
export function mapText(id, topics, branches = 20) {
  const nodes = { t0: { id: 't0', parentId: null, childIds: [], title: `Map ${id}`, tags: [], collapsed: false } };
  for (let i = 1; i < topics; i++) {
    const parent = i <= branches ? 't0' : `t${1 + ((i - 1) % branches)}`;
    nodes[`t${i}`] = { id: `t${i}`, parentId: parent, childIds: [], title: `Topic number ${i}`, tags: [], collapsed: false };
    nodes[parent].childIds.push(`t${i}`);
  }
  const file = { format: 'trellune', version: 1, app: 'Trellune 0.1', document: { id, rootId: 't0', nodes, layout: 'balanced' }, viewHints: {} };
  return JSON.stringify(file, null, 1);
}

/**
 * A map file filled breadth-first: a topic at depth d gets `fanouts[d]` children (the last entry for
 * deeper ones) until there are `topics`. Most topics of a large map are then not leaves of one level,
 * so the map stays within the size an image can have.
 */
export function treeMapText(id, topics, fanouts) {
  const nodes = { t0: { id: 't0', parentId: null, childIds: [], title: `Map ${id}`, tags: [], collapsed: false } };
  const queue = [['t0', 0]];
  let count = 1;
  for (let head = 0; head < queue.length && count < topics; head++) {
    const [parent, depth] = queue[head];
    const fanout = fanouts[Math.min(depth, fanouts.length - 1)];
    for (let k = 0; k < fanout && count < topics; k++, count++) {
      const tid = `t${count}`;
      nodes[tid] = { id: tid, parentId: parent, childIds: [], title: `Topic number ${count}`, tags: [], collapsed: false };
      nodes[parent].childIds.push(tid);
      queue.push([tid, depth + 1]);
    }
  }
  const file = { format: 'trellune', version: 1, app: 'Trellune 0.1', document: { id, rootId: 't0', nodes, layout: 'balanced' }, viewHints: {} };
  return JSON.stringify(file, null, 1);
}
