// The page's side of the title-measuring workers (titleWorker.ts): it starts a few workers with the
// font faces of the page's style sheet, sends each batch of titles, with the topic styles the page
// read, to the worker with the least to do, and answers their sizes. A large map's batches are
// measured side by side. Where no worker starts, or its fonts do not load, every request answers
// null and the page measures the titles itself.
import type { TopicSize } from '../layout';
import type { Styles } from './topicSizes';
import type { FaceRule, Forgets, TitleAnswer, TitleRequest } from './titleWorker';

export interface TitleSizer {
  /** The workers that measure side by side. */
  readonly count: number;
  /**
   * The sizes of the titles' boxes at a level, in order; null when they must be measured on the
   * page. The worker forgets what it measured as the page does (`Forgets`).
   */
  measure(titles: readonly string[], level: number, styles: Styles, forgets: Forgets): Promise<readonly TopicSize[] | null>;
}

/** Workers started at most: more than a few only compete with the page for the machine's cores. */
const MOST_WORKERS = 3;

/** Sizers in workers, or null where the page cannot start one. */
export function startTitleSizer(): TitleSizer | null {
  if (typeof Worker === 'undefined' || typeof OffscreenCanvas === 'undefined' || typeof document === 'undefined') return null;
  // One core is the page's own.
  const cores = typeof navigator !== 'undefined' && navigator.hardwareConcurrency > 0 ? navigator.hardwareConcurrency : 2;
  const count = Math.max(1, Math.min(MOST_WORKERS, cores - 1));
  const faces = pageFaces();
  const sizers: WorkerSizer[] = [];
  for (let i = 0; i < count; i++) {
    try {
      sizers.push(new WorkerSizer(new Worker(new URL('./titleWorker.ts', import.meta.url), { type: 'module' }), faces));
    } catch {
      // Refused by the page's policy or not supported.
      break;
    }
  }
  return sizers.length === 0 ? null : new SharedSizer(sizers);
}

/** Titles below which a request is not shared out: each part costs a message and its answer. */
const LEAST_PART = 512;

/**
 * Shares each request out between the workers in equal parts, each to the worker with the fewest
 * titles waiting: the sizes of a map's titles are all wanted before its layout, so the workers
 * finish together rather than one of them measuring a whole request after the others are done.
 */
class SharedSizer implements TitleSizer {
  constructor(private readonly sizers: readonly WorkerSizer[]) {}

  get count(): number {
    return this.sizers.length;
  }

  async measure(titles: readonly string[], level: number, styles: Styles, forgets: Forgets): Promise<readonly TopicSize[] | null> {
    const parts = Math.max(1, Math.min(this.sizers.length, Math.floor(titles.length / LEAST_PART)));
    if (parts === 1) return this.leastBusy().measure(titles, level, styles, forgets);
    const size = Math.ceil(titles.length / parts);
    const answers: Promise<readonly TopicSize[] | null>[] = [];
    for (let at = 0; at < titles.length; at += size) answers.push(this.leastBusy().measure(titles.slice(at, at + size), level, styles, forgets));
    const sizes = await Promise.all(answers);
    const out: TopicSize[] = [];
    for (const part of sizes) {
      if (part === null) return null;
      for (const s of part) out.push(s);
    }
    return out;
  }

  private leastBusy(): WorkerSizer {
    let best = this.sizers[0]!;
    for (const s of this.sizers) if (s.waiting < best.waiting) best = s;
    return best;
  }
}

class WorkerSizer implements TitleSizer {
  readonly count = 1;
  /** Titles sent and not answered yet. */
  waiting = 0;
  private readonly ready: Promise<boolean>;
  /** What `ready` settled to, once it has: a request is then posted at once, not a microtask later. */
  private started: boolean | null = null;
  private readonly jobs = new Map<number, (sizes: Int32Array | null) => void>();
  private next = 1;
  private sentStyles: Styles | null = null;

  constructor(
    private readonly worker: Worker,
    faces: readonly FaceRule[],
  ) {
    this.ready = new Promise<boolean>((resolve) => {
      worker.onmessage = (e: MessageEvent<TitleAnswer>) => {
        const a = e.data;
        if (a.kind === 'ready') {
          this.started ??= true;
          resolve(true);
        } else if (a.kind === 'failed') {
          this.broke(resolve);
        } else {
          const done = this.jobs.get(a.job);
          this.jobs.delete(a.job);
          done?.(a.sizes);
        }
      };
      worker.onerror = (e) => {
        e.preventDefault();
        this.broke(resolve);
      };
    });
    this.post({ kind: 'start', faces });
  }

  async measure(titles: readonly string[], level: number, styles: Styles, forgets: Forgets): Promise<readonly TopicSize[] | null> {
    this.waiting += titles.length;
    try {
      return await this.measureNow(titles, level, styles, forgets);
    } finally {
      this.waiting -= titles.length;
    }
  }

  private async measureNow(titles: readonly string[], level: number, styles: Styles, forgets: Forgets): Promise<readonly TopicSize[] | null> {
    // A map's titles are handed over a batch at a time while the rest is still being found: each
    // batch goes to the worker as it comes.
    if (this.started === null ? !(await this.ready) : !this.started) return null;
    const job = this.next++;
    const answered = new Promise<Int32Array | null>((resolve) => this.jobs.set(job, resolve));
    // The styles go over once each time the page reads them again; the worker measures with them until then.
    const fresh = styles !== this.sentStyles;
    this.sentStyles = styles;
    this.post(fresh ? { kind: 'measure', job, styles, forgets, level, titles } : { kind: 'measure', job, forgets, level, titles });
    const sizes = await answered;
    if (sizes === null) return null;
    const out: TopicSize[] = new Array<TopicSize>(titles.length);
    for (let i = 0; i < titles.length; i++) out[i] = { w: sizes[2 * i]!, h: sizes[2 * i + 1]! };
    return out;
  }

  /** The worker cannot measure: what waits is measured on the page, and so is everything after. */
  private broke(resolve: (ok: boolean) => void): void {
    this.started = false;
    this.worker.terminate();
    resolve(false);
    for (const done of this.jobs.values()) done(null);
    this.jobs.clear();
  }

  private post(r: TitleRequest): void {
    this.worker.postMessage(r);
  }
}

/** The font face rules of the page's style sheets, with their sources made absolute for the worker. */
export function pageFaces(): FaceRule[] {
  const out: FaceRule[] = [];
  const sheets: CSSStyleSheet[] = Array.from(document.styleSheets);
  for (let k = 0; k < sheets.length; k++) {
    const sheet = sheets[k]!;
    let rules: CSSRuleList;
    try {
      rules = sheet.cssRules;
    } catch {
      // A sheet of another origin keeps its rules to itself; the page has none.
      continue;
    }
    const base = sheet.href ?? document.baseURI;
    for (const rule of Array.from(rules)) {
      if (rule instanceof CSSImportRule && rule.styleSheet) sheets.push(rule.styleSheet);
      if (!(rule instanceof CSSFontFaceRule)) continue;
      const st = rule.style;
      const family = st.getPropertyValue('font-family').trim().replace(/^(['"])(.*)\1$/, '$2');
      const src = st.getPropertyValue('src');
      if (family === '' || src === '') continue;
      const source = src.replace(/url\(\s*(['"]?)([^'")]+)\1\s*\)/g, (_m, _q: string, url: string) => `url("${new URL(url, base).href}")`);
      const descriptors: FontFaceDescriptors = {};
      const style = st.getPropertyValue('font-style');
      const weight = st.getPropertyValue('font-weight');
      const stretch = st.getPropertyValue('font-stretch');
      const range = st.getPropertyValue('unicode-range');
      if (style) descriptors.style = style;
      if (weight) descriptors.weight = weight;
      if (stretch) descriptors.stretch = stretch;
      if (range) descriptors.unicodeRange = range;
      out.push({ family, source, descriptors });
    }
  }
  return out;
}
