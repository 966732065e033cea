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

/**
 * The browser's "big1000" demonstration map as a file: the root, `branches` branches and `leaves`
 * topics under each, with the same titles, so that both engines pan the same picture.
 */
export function branchMapText(id, branches = 10, leaves = 100) {
  const nodes = { t0: { id: 't0', parentId: null, childIds: [], title: 'Large map', tags: [], collapsed: false } };
  for (let b = 1; b <= branches; b++) {
    const bid = `b${b}`;
    nodes[bid] = { id: bid, parentId: 't0', childIds: [], title: `Branch ${b}`, tags: [], collapsed: false };
    nodes.t0.childIds.push(bid);
    for (let l = 1; l <= leaves; l++) {
      const lid = `b${b}.${l}`;
      nodes[lid] = { id: lid, parentId: bid, childIds: [], title: `Topic ${b}.${l}`, tags: [], collapsed: false };
      nodes[bid].childIds.push(lid);
    }
  }
  const file = { format: 'trellune', version: 1, app: 'Trellune 0.1', document: { id, rootId: 't0', nodes, layout: 'balanced' }, viewHints: {} };
  return JSON.stringify(file, null, 1);
}
