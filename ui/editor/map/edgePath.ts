// Path data of the branch between a parent's box and a child's box, for each edge kind.
import type { EdgeKind, Rect } from '../layout';

/**
 * SVG path data with absolute commands: no space after a command letter, a comma inside each
 * point, one space between the points of a curve; numbers in their shortest exact decimal form, or
 * rounded to whole pixels when `whole` (a branch in motion where a pixel of the world is at most one
 * of the screen: whole numbers are written several times faster, in shorter paths).
 * `side` is the child's side of the root (1, -1, or 0 where the layout has none).
 */
export function edgePath(kind: EdgeKind, p: Rect, c: Rect, side: number, whole = false): string {
  const num = whole ? wholeNum : exactNum;
  const pt = whole ? wholePt : exactPt;
  switch (kind) {
    case 'org': {
      // A vertical S-curve from the parent's bottom centre to the child's top centre.
      const x0 = p.x + p.w / 2;
      const y0 = p.y + p.h;
      const x1 = c.x + c.w / 2;
      const y1 = c.y;
      const o = (y1 - y0) / 2;
      return `M${pt(x0, y0)}C${pt(x0, y0 + o)} ${pt(x1, y1 - o)} ${pt(x1, y1)}`;
    }
    case 'elbow':
      // Down from 12 px inside the parent's left edge, then across to the child.
      return `M${pt(p.x + 12, p.y + p.h)}V${num(c.y + c.h / 2)}H${num(c.x)}`;
    case 'curve': {
      const d = side !== 0 ? side : c.x + c.w / 2 >= p.x + p.w / 2 ? 1 : -1;
      const x0 = d > 0 ? p.x + p.w : p.x;
      const y0 = p.y + p.h / 2;
      const x1 = d > 0 ? c.x : c.x + c.w;
      const y1 = c.y + c.h / 2;
      const l = (x1 - x0) / 2;
      return `M${pt(x0, y0)}C${pt(x0 + l, y0)} ${pt(x1 - l, y1)} ${pt(x1, y1)}`;
    }
  }
}

/** The classes of the branch that ends at a topic of this depth: the root's own branches are stronger. */
export function branchClass(depth: number): string {
  return depth <= 1 ? 'qv-edge qv-edge--strong' : 'qv-edge';
}

function exactNum(v: number): string {
  // String() gives the shortest text that reads back exactly; it writes -0 as "0".
  return String(v);
}

function wholeNum(v: number): string {
  return String(Math.round(v));
}

function exactPt(x: number, y: number): string {
  return `${exactNum(x)},${exactNum(y)}`;
}

function wholePt(x: number, y: number): string {
  return `${wholeNum(x)},${wholeNum(y)}`;
}
