// The branch lines of the map as a few SVG paths: every branch at rest or in motion belongs to the
// path of its look (its classes) and of the region its topic lies in, so a view of hundreds of
// branches paints a few dozen shapes, and a change rewrites only the regions it touched. A branch
// that fades in or out with its topic has an opacity of its own and is drawn as a path of its own
// until it is opaque again.
import { RegionPaths, regionOf } from './regionPaths';

const SVG_NS = 'http://www.w3.org/2000/svg';

interface OwnLine {
  readonly el: SVGPathElement;
  d: string;
  cls: string;
  opacity: string;
}

export class BranchLines {
  private readonly shared: RegionPaths;
  /** Child identifier → the path of a branch drawn on its own while it fades. */
  private readonly own = new Map<string, OwnLine>();

  /** `layer` is the branch group the paths go in. */
  constructor(private readonly layer: () => SVGGElement | null) {
    this.shared = new RegionPaths(layer);
  }

  /**
   * Draws the branch that ends at a child: its path data `d`, its classes, the world point that
   * places it in a region (its topic's centre) and its opacity ('' when opaque). Shared paths are
   * written at `flush`; a fading branch's own path at once.
   */
  draw(id: string, d: string, cls: string, at: { readonly x: number; readonly y: number }, opacity: string): void {
    if (opacity === '') {
      this.dropOwn(id);
      this.shared.set(id, cls, regionOf(at), d);
      return;
    }
    this.shared.delete(id);
    let line = this.own.get(id);
    if (!line) {
      const layer = this.layer();
      if (!layer) return;
      const el = document.createElementNS(SVG_NS, 'path');
      layer.append(el);
      line = { el, d: '', cls: '', opacity: '' };
      this.own.set(id, line);
    }
    if (line.d !== d) line.el.setAttribute('d', (line.d = d));
    if (line.cls !== cls) line.el.setAttribute('class', (line.cls = cls));
    if (line.opacity !== opacity) line.el.setAttribute('opacity', (line.opacity = opacity));
  }

  has(id: string): boolean {
    return this.shared.has(id) || this.own.has(id);
  }

  /** The children whose branches are drawn. */
  *ids(): IterableIterator<string> {
    yield* this.shared.members();
    yield* this.own.keys();
  }

  delete(id: string): void {
    this.shared.delete(id);
    this.dropOwn(id);
  }

  /** Writes the shared paths that changed since the last flush. */
  flush(): void {
    this.shared.flush();
  }

  /** Removes every path. */
  clear(): void {
    this.shared.clear();
    for (const line of this.own.values()) line.el.remove();
    this.own.clear();
  }

  private dropOwn(id: string): void {
    const line = this.own.get(id);
    if (!line) return;
    line.el.remove();
    this.own.delete(id);
  }
}
