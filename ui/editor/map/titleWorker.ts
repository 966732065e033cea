// Measures titles off the page's thread: a large map's titles are measured here while the map is
// still being read, so the page's thread only takes in the sizes. The worker draws with the page's
// own font faces (the page hands over the rules of its style sheet, which this worker loads whole
// before it measures anything) and with the page's topic styles, through the same measurer as the
// page, so a size measured here is the size the page would measure.
import { CanvasMeasurer, type Styles } from './topicSizes';

/** One font face rule of the page's style sheet, its sources made absolute. */
export interface FaceRule {
  readonly family: string;
  readonly source: string;
  readonly descriptors: FontFaceDescriptors;
}

export type TitleRequest =
  | { readonly kind: 'start'; readonly faces: readonly FaceRule[] }
  /** `styles` comes with the first request after the page's styles were read again; sizes are of level `level`. */
  | { readonly kind: 'measure'; readonly job: number; readonly styles?: Styles; readonly forgets: Forgets; readonly level: number; readonly titles: readonly string[] };

/**
 * How often the page's measurer has forgotten what it measured: with its fonts' metrics (`fonts`,
 * after fonts loaded) and at all (`generation`, another map as well). The worker forgets as much
 * whenever either changed.
 */
export interface Forgets {
  readonly fonts: number;
  readonly generation: number;
}

export type TitleAnswer =
  | { readonly kind: 'ready' }
  | { readonly kind: 'failed'; readonly message: string }
  /** Width and height of each title's box, in the order asked. */
  | { readonly kind: 'sizes'; readonly job: number; readonly sizes: Int32Array };

interface WorkerScope {
  onmessage: ((e: MessageEvent<TitleRequest>) => void) | null;
  postMessage(a: TitleAnswer, transfer?: Transferable[]): void;
  readonly fonts?: FontFaceSet;
  readonly document?: unknown;
}

/** Answers the page's requests: one worker serves every map the page opens. */
export function serveTitles(scope: WorkerScope): void {
  let measurer: CanvasMeasurer | null = null;
  let styles: Styles | null = null;
  let forgotten: Forgets = { fonts: 0, generation: 0 };
  let failed = false;
  scope.onmessage = (e) => {
    const r = e.data;
    if (r.kind === 'start') {
      void loadFaces(scope, r.faces).then(
        () => scope.postMessage({ kind: 'ready' }),
        (err: unknown) => {
          failed = true;
          scope.postMessage({ kind: 'failed', message: err instanceof Error ? err.message : String(err) });
        },
      );
      return;
    }
    if (failed) return;
    if (measurer === null) {
      const ctx = new OffscreenCanvas(1, 1).getContext('2d');
      if (!ctx || r.styles === undefined) {
        scope.postMessage({ kind: 'failed', message: 'No text metrics in the worker.' });
        return;
      }
      measurer = new CanvasMeasurer(() => styles!, ctx);
    } else if (r.forgets.fonts !== forgotten.fonts) measurer.clear();
    // Another map: the fonts' metrics stay, as on the page.
    else if (r.forgets.generation !== forgotten.generation || r.styles !== undefined) measurer.forget();
    forgotten = r.forgets;
    if (r.styles !== undefined) styles = r.styles;
    const sizes = new Int32Array(r.titles.length * 2);
    for (let i = 0; i < r.titles.length; i++) {
      const s = measurer.titleSizeOnce(r.titles[i]!, r.level);
      sizes[2 * i] = s.w;
      sizes[2 * i + 1] = s.h;
    }
    scope.postMessage({ kind: 'sizes', job: r.job, sizes }, [sizes.buffer]);
  };
}

/**
 * Loads every face before the first measure: a face loaded on demand would be measured in a
 * fallback font. A face that does not load is left out here as the page leaves it out.
 */
async function loadFaces(scope: WorkerScope, rules: readonly FaceRule[]): Promise<void> {
  const fonts = scope.fonts;
  if (!fonts || typeof FontFace !== 'function' || typeof OffscreenCanvas !== 'function') throw new Error('No fonts in the worker.');
  const faces = rules.map((f) => new FontFace(f.family, f.source, f.descriptors));
  for (const f of faces) fonts.add(f);
  await Promise.allSettled(faces.map((f) => f.load()));
}

const scope = globalThis as unknown as WorkerScope;
if (scope.document === undefined && typeof scope.postMessage === 'function') {
  serveTitles(scope);
}
