// d3-flextree driven with the map's sizes and sibling spacing: the reference the tidy
// placement is checked against, and the benchmark's baseline. Not used by the editor.
import { flextree, type FlextreeNode } from 'd3-flextree';
import { BOUNDARY_GAP, COUSIN_GAP, SIBLING_GAP, levelGap } from './metrics';
import type { LayoutSource, TopicSize } from './types';

export interface BaselineNode {
  readonly id: string;
  readonly depth: number;
  readonly w: number;
  readonly h: number;
  readonly boundary: boolean;
  readonly children: BaselineNode[];
}

export interface BaselinePlace {
  /** Centre across the growth direction. */
  readonly pos: number;
  /** Start along the growth direction. */
  readonly start: number;
}

/** The shown subtree as nested nodes; built with a loop so that deep chains fit. */
export function baselineTree(source: LayoutSource, rootId: string, sizeOf: (id: string, depth: number) => TopicSize): BaselineNode {
  const make = (id: string, depth: number): BaselineNode => {
    const size = sizeOf(id, depth);
    return { id, depth, w: size.w, h: size.h, boundary: source.hasBoundary(id), children: [] };
  };
  const root = make(rootId, 0);
  const stack: BaselineNode[] = [root];
  while (stack.length > 0) {
    const node = stack.pop() as BaselineNode;
    const topic = source.topic(node.id);
    if (topic === undefined || topic.collapsed) continue;
    for (const kid of topic.childIds) {
      if (source.topic(kid) === undefined) continue;
      const child = make(kid, node.depth + 1);
      node.children.push(child);
      stack.push(child);
    }
  }
  return root;
}

/** The sibling spacing found the plain way: walk both boxes up to their common ancestor. */
function spacing(a: FlextreeNode<BaselineNode>, b: FlextreeNode<BaselineNode>): number {
  let gap = a.parent === b.parent ? SIBLING_GAP : COUSIN_GAP;
  let x: FlextreeNode<BaselineNode> | null = a;
  let y: FlextreeNode<BaselineNode> | null = b;
  while (x !== null && y !== null && x !== y) {
    if (x.depth >= y.depth) {
      if (x.data.boundary) gap += BOUNDARY_GAP;
      x = x.parent;
    } else {
      if (y.data.boundary) gap += BOUNDARY_GAP;
      y = y.parent;
    }
  }
  return gap;
}

/**
 * Places the tree with d3-flextree, growing downwards (`vertical`, breadth = w) or
 * sideways (breadth = h); the extent is the other size plus the level gap.
 */
export function flextreePlace(root: BaselineNode, vertical: boolean): Map<string, BaselinePlace> {
  const layout = flextree<BaselineNode>({
    nodeSize: (node) => {
      const { w, h, depth } = node.data;
      return vertical ? [w, h + levelGap(depth)] : [h, w + levelGap(depth)];
    },
    spacing,
  });
  const tree = layout.hierarchy(root, (d) => d.children);
  layout(tree);
  const out = new Map<string, BaselinePlace>();
  tree.each((node) => out.set(node.data.id, { pos: node.x, start: node.y }));
  return out;
}
