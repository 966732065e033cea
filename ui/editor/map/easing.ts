// Easing curves of the page's motion, each as a CSS easing text and as a function of progress.

/** The two control points of a cubic Bézier easing from (0, 0) to (1, 1). */
export type CurvePoints = readonly [number, number, number, number];

export const CURVES = {
  out: [0, 0, 0.58, 1],
  expo: [0.22, 1, 0.36, 1],
  inOut: [0.42, 0, 0.58, 1],
} as const satisfies Record<string, CurvePoints>;

export type CurveName = keyof typeof CURVES;

/** "cubic-bezier(0.22, 1, 0.36, 1)": the four numbers joined by a comma and a space. */
export function cssEasing(name: CurveName): string {
  return `cubic-bezier(${CURVES[name].join(', ')})`;
}

/** The curve as a function of progress p: 0 at or below 0, 1 at or above 1. */
export function easingOf(points: CurvePoints): (p: number) => number {
  const [x1, y1, x2, y2] = points;
  const x = (t: number) => bezier(t, x1, x2);
  const dx = (t: number) => 3 * (1 - t) * (1 - t) * x1 + 6 * (1 - t) * t * (x2 - x1) + 3 * t * t * (1 - x2);
  return (p) => {
    if (p <= 0) return 0;
    if (p >= 1) return 1;
    return bezier(solve(p, x, dx), y1, y2);
  };
}

export const ease: Readonly<Record<CurveName, (p: number) => number>> = {
  out: easingOf(CURVES.out),
  expo: easingOf(CURVES.expo),
  inOut: easingOf(CURVES.inOut),
};

const EPSILON = 1e-6;

function bezier(t: number, a: number, b: number): number {
  const u = 1 - t;
  return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
}

/** t with x(t) = p: Newton steps from t = p, else bisection on [0, 1] starting again at p. */
function solve(p: number, x: (t: number) => number, dx: (t: number) => number): number {
  let t = p;
  for (let i = 0; i < 8; i++) {
    const err = x(t) - p;
    if (Math.abs(err) < EPSILON) return t;
    const slope = dx(t);
    if (Math.abs(slope) < EPSILON) break;
    t -= err / slope;
  }
  let lo = 0;
  let hi = 1;
  t = p;
  for (let i = 0; i < 24; i++) {
    const v = x(t);
    if (Math.abs(v - p) < EPSILON) return t;
    if (v < p) lo = t;
    else hi = t;
    t = (lo + hi) / 2;
  }
  return t;
}
