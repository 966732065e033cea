// The part of d3-flextree that the layout's reference checks and benchmark use.
declare module 'd3-flextree' {
  export interface FlextreeNode<D> {
    readonly data: D;
    readonly parent: FlextreeNode<D> | null;
    readonly depth: number;
    readonly children: FlextreeNode<D>[] | null;
    x: number;
    y: number;
    each(callback: (node: FlextreeNode<D>) => void): this;
  }
  export interface FlextreeLayout<D> {
    (root: FlextreeNode<D>): FlextreeNode<D>;
    hierarchy(data: D, children?: (d: D) => readonly D[] | null | undefined): FlextreeNode<D>;
  }
  export interface FlextreeOptions<D> {
    nodeSize: (node: FlextreeNode<D>) => readonly [number, number];
    spacing?: number | ((a: FlextreeNode<D>, b: FlextreeNode<D>) => number);
    children?: (d: D) => readonly D[] | null | undefined;
  }
  export function flextree<D>(options: FlextreeOptions<D>): FlextreeLayout<D>;
}
