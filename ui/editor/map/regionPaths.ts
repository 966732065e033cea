// Many small shapes of one look drawn as a few SVG paths: each member (a relationship's curve, a
// summary's bracket) belongs to the path of its class and of the region of the map it lies in, and
// a change rewrites only the paths of the regions it touched. The map's wheel and touch handlers
// block scrolling, so the browser keeps a hit region for every painted shape inside the map and
// rebuilds them all on every frame of a pan: a thousand shapes made each frame of a pan several
// times slower, a few dozen paths cost next to nothing. Regions rather than one path per class keep
// a change from redrawing every shape of the map.

/** The side of a region of the map, in world pixels. */
export const REGION_SIZE = 1024;

interface Point {
  readonly x: number;
  readonly y: number;
}

function cell(p: Point, size: number): string {
  return `${Math.floor(p.x / size)},${Math.floor(p.y / size)}`;
}

/** The name of the region holding a world point. */
export function regionOf(p: Point): string {
  return cell(p, REGION_SIZE);
}

const SVG_NS = 'http://www.w3.org/2000/svg';

interface Group {
  readonly el: SVGPathElement;
  /** Member identifier → its path data, in the order they joined. */
  readonly members: Map<string, string>;
}

export class RegionPaths {
  /** Member identifier → the key of its group. */
  private readonly memberGroup = new Map<string, string>();
  private readonly groups = new Map<string, Group>();
  private readonly dirty = new Set<string>();

  /** `layer` is where the paths go. */
  constructor(private readonly layer: () => SVGGElement | null) {}

  /**
   * Puts a member with its path data into the path of its class and variant in a region (from
   * `regionOf`); `attrs` are set on a new path and must follow from the class and
   * variant. Takes effect at `flush`.
   */
  set(id: string, cls: string, region: string, d: string, variant = '', attrs?: Readonly<Record<string, string>>): void {
    const key = `${cls}|${variant}|${region}`;
    const was = this.memberGroup.get(id);
    if (was === key) {
      const g = this.groups.get(key)!;
      if (g.members.get(id) !== d) {
        g.members.set(id, d);
        this.dirty.add(key);
      }
      return;
    }
    if (was !== undefined) this.leave(id, was);
    let g = this.groups.get(key);
    if (!g) {
      const layer = this.layer();
      if (!layer) return;
      const el = document.createElementNS(SVG_NS, 'path');
      el.setAttribute('class', cls);
      if (attrs) for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, v);
      layer.append(el);
      g = { el, members: new Map() };
      this.groups.set(key, g);
    }
    g.members.set(id, d);
    this.memberGroup.set(id, key);
    this.dirty.add(key);
  }

  has(id: string): boolean {
    return this.memberGroup.has(id);
  }

  /** The identifiers of the members. */
  members(): IterableIterator<string> {
    return this.memberGroup.keys();
  }

  /** Takes a member out of its path. Takes effect at `flush`. */
  delete(id: string): void {
    const key = this.memberGroup.get(id);
    if (key !== undefined) this.leave(id, key);
  }

  /** Writes the paths that changed since the last flush and removes those left empty. */
  flush(): void {
    for (const key of this.dirty) {
      const g = this.groups.get(key);
      if (!g) continue;
      if (g.members.size === 0) {
        g.el.remove();
        this.groups.delete(key);
        continue;
      }
      let d = '';
      for (const part of g.members.values()) d += part;
      if (g.el.getAttribute('d') !== d) g.el.setAttribute('d', d);
    }
    this.dirty.clear();
  }

  /** Removes every path and forgets every member. */
  clear(): void {
    for (const g of this.groups.values()) g.el.remove();
    this.groups.clear();
    this.memberGroup.clear();
    this.dirty.clear();
  }

  private leave(id: string, key: string): void {
    this.memberGroup.delete(id);
    this.groups.get(key)?.members.delete(id);
    this.dirty.add(key);
  }
}

/** One piece of a cut curve: its region and its path data. */
export interface CurvePiece {
  readonly region: string;
  readonly d: string;
}

/**
 * A cubic curve cut where it passes from one region into another, each piece with the region it
 * lies in, so that a long curve costs each region only its own stretch. The cuts fall where a whole
 * number of dash periods (`period`, the length of one dash and one gap) has been drawn from the
 * start: every piece starts its dashes afresh, and the dashes stay where they were on the whole
 * curve. `whole` is the curve's own path data, the one piece of a curve that stays in one region.
 */
export function cutCurve(p0: Point, c1: Point, c2: Point, p3: Point, period: number, whole: string): CurvePiece[] {
  const at = (t: number): Point => bezier(p0, c1, c2, p3, t);
  const chord = Math.hypot(p3.x - p0.x, p3.y - p0.y) + Math.hypot(c1.x - p0.x, c1.y - p0.y) + Math.hypot(p3.x - c2.x, p3.y - c2.y);
  const steps = Math.min(256, Math.max(16, Math.ceil(chord / 64)));
  // Arc length at each sample, to find where a length is reached.
  const ts: number[] = [0];
  const lengths: number[] = [0];
  let prev = p0;
  let prevRegion = regionOf(p0);
  const cuts: number[] = [];
  for (let i = 1; i <= steps; i++) {
    const t = i / steps;
    const p = at(t);
    ts.push(t);
    lengths.push(lengths[i - 1]! + Math.hypot(p.x - prev.x, p.y - prev.y));
    prev = p;
    const region = regionOf(p);
    if (region !== prevRegion) {
      cuts.push(lengths[i - 1]!);
      prevRegion = region;
    }
  }
  if (cuts.length === 0) return [{ region: regionOf(at(0.5)), d: whole }];
  const total = lengths[steps]!;
  const tOf = (s: number): number => {
    let i = 1;
    while (i < steps && lengths[i]! < s) i++;
    const span = lengths[i]! - lengths[i - 1]!;
    return ts[i - 1]! + (span > 0 ? ((s - lengths[i - 1]!) / span) * (ts[i]! - ts[i - 1]!) : 0);
  };
  const bounds: number[] = [0];
  let last = 0;
  for (const c of cuts) {
    const s = Math.round(c / period) * period;
    if (s > last && s < total) {
      bounds.push(tOf(s));
      last = s;
    }
  }
  bounds.push(1);
  const pieces: CurvePiece[] = [];
  for (let i = 1; i < bounds.length; i++) {
    const [a, b1, b2, b] = segment(p0, c1, c2, p3, bounds[i - 1]!, bounds[i]!);
    pieces.push({ region: regionOf(at((bounds[i - 1]! + bounds[i]!) / 2)), d: `M${pt(a)}C${pt(b1)} ${pt(b2)} ${pt(b)}` });
  }
  return pieces;
}

function bezier(p0: Point, c1: Point, c2: Point, p3: Point, t: number): Point {
  const u = 1 - t;
  const a = u * u * u;
  const b = 3 * u * u * t;
  const c = 3 * u * t * t;
  const d = t * t * t;
  return { x: a * p0.x + b * c1.x + c * c2.x + d * p3.x, y: a * p0.y + b * c1.y + c * c2.y + d * p3.y };
}

function lerp(a: Point, b: Point, t: number): Point {
  return { x: a.x + (b.x - a.x) * t, y: a.y + (b.y - a.y) * t };
}

/** The control points of the part of a cubic curve from t0 to t1 (de Casteljau). */
function segment(p0: Point, c1: Point, c2: Point, p3: Point, t0: number, t1: number): [Point, Point, Point, Point] {
  // The part from t0 to the end, then its part up to where t1 falls in it.
  const split = (a: Point, b: Point, c: Point, d: Point, t: number): [Point, Point, Point, Point, Point, Point, Point] => {
    const ab = lerp(a, b, t);
    const bc = lerp(b, c, t);
    const cd = lerp(c, d, t);
    const abc = lerp(ab, bc, t);
    const bcd = lerp(bc, cd, t);
    const m = lerp(abc, bcd, t);
    return [a, ab, abc, m, bcd, cd, d];
  };
  const [, , , m0, r1, r2, end] = split(p0, c1, c2, p3, t0);
  const t = t0 < 1 ? (t1 - t0) / (1 - t0) : 0;
  const [s0, s1, s2, s3] = split(m0, r1, r2, end, t);
  return [s0, s1, s2, s3];
}

function pt(p: Point): string {
  return `${Math.round(p.x * 10) / 10},${Math.round(p.y * 10) / 10}`;
}
