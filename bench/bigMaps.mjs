// Large map files for the benchmarks of the real application.

/** A plain topic record as the map file holds it, listing no children yet. */
const topic = (id, parentId, title) => ({ id, parentId, childIds: [], title, tags: [], collapsed: false });

/** The map file's text around a table of topics whose root is `t0`. */
function fileText(id, nodes) {
  const file = { format: 'trellune', version: 1, app: 'Trellune 0.1', document: { id, rootId: 't0', nodes, layout: 'balanced' }, viewHints: {} };
  return JSON.stringify(file, null, 1);
}

/** A balanced map file: the root, `branches` branches and the rest of the topics spread below them. */
export function mapText(id, topics, branches = 20) {
  const nodes = { t0: topic('t0', null, `Map ${id}`) };
  for (let i = 1; i < topics; i++) {
    const parent = i <= branches ? 't0' : `t${1 + ((i - 1) % branches)}`;
    nodes[`t${i}`] = topic(`t${i}`, parent, `Topic number ${i}`);
    nodes[parent].childIds.push(`t${i}`);
  }
  return fileText(id, nodes);
}

/**
 * A map file filled breadth-first: a topic at depth d gets `fanouts[d]` children (the last entry for
 * deeper ones) until there are `topics`. Most topics of a large map are then not leaves of one level,
 * so the map stays within the size an image can have.
 */
export function treeMapText(id, topics, fanouts) {
  const nodes = { t0: topic('t0', null, `Map ${id}`) };
  const queue = [['t0', 0]];
  let count = 1;
  for (let head = 0; head < queue.length && count < topics; head++) {
    const [parent, depth] = queue[head];
    const fanout = fanouts[Math.min(depth, fanouts.length - 1)];
    for (let k = 0; k < fanout && count < topics; k++, count++) {
      const tid = `t${count}`;
      nodes[tid] = topic(tid, parent, `Topic number ${count}`);
      nodes[parent].childIds.push(tid);
      queue.push([tid, depth + 1]);
    }
  }
  return fileText(id, nodes);
}

/**
 * The browser's "big1000" demonstration map as a file: the root, `branches` branches and `leaves`
 * topics under each, with the same titles, so that both engines pan the same picture.
 */
export function branchMapText(id, branches = 10, leaves = 100) {
  const nodes = { t0: topic('t0', null, 'Large map') };
  for (let b = 1; b <= branches; b++) {
    const bid = `b${b}`;
    nodes[bid] = topic(bid, 't0', `Branch ${b}`);
    nodes.t0.childIds.push(bid);
    for (let l = 1; l <= leaves; l++) {
      const lid = `b${b}.${l}`;
      nodes[lid] = topic(lid, bid, `Topic ${b}.${l}`);
      nodes[bid].childIds.push(lid);
    }
  }
  return fileText(id, nodes);
}
