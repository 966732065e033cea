// Finding topics by the words typed: every word must occur in a topic's title, notes, tags or link,
// compared without accents and in lower case. The folded text of each topic is kept per topic record
// (records are immutable, so a changed topic is a new key) and reused by every later keystroke.
import type { MapDocument, Topic } from '../model';

/** The page's interface locale, used for lower-casing (Turkish dotted i and the like). */
function uiLocale(): string | undefined {
  return typeof navigator !== 'undefined' && typeof navigator.language === 'string' && navigator.language !== '' ? navigator.language : undefined;
}

const COMBINING_MARKS = /\p{M}+/gu;

/** Canonical decomposition, combining marks removed, then the locale's lower case. */
export function foldForSearch(text: string, locale: string | undefined = uiLocale()): string {
  const bare = text.normalize('NFD').replace(COMBINING_MARKS, '');
  try {
    return bare.toLocaleLowerCase(locale);
  } catch {
    // A locale tag the engine does not know: the default rules.
    return bare.toLowerCase();
  }
}

let cacheLocale: string | undefined = uiLocale();
let folded = new WeakMap<Topic, string>();

/** The folded texts cached so far, dropped when the interface locale changes. */
function foldedCache(): WeakMap<Topic, string> {
  const locale = uiLocale();
  if (locale !== cacheLocale) {
    cacheLocale = locale;
    folded = new WeakMap();
  }
  return folded;
}

function foldedIn(cache: WeakMap<Topic, string>, t: Topic): string {
  let text = cache.get(t);
  if (text === undefined) {
    text = foldForSearch([t.title, t.notes ?? '', ...t.tags, t.href ?? ''].join('\n'), cacheLocale);
    cache.set(t, text);
  }
  return text;
}

/** The folded title, notes, tags and link of a topic, joined with line breaks. */
export function foldedTopicText(t: Topic): string {
  return foldedIn(foldedCache(), t);
}

/** The words of a query, folded; empty pieces dropped. */
export function queryWords(query: string): string[] {
  return foldForSearch(query)
    .split(/\s+/u)
    .filter((w) => w !== '');
}

/**
 * The hits of the last queries on the same document and subtree: typing on narrows the hits of the
 * query before, and Backspace returns to a query already answered.
 */
const RECENT_QUERIES = 16;
let recent: {
  doc: MapDocument | null;
  start: string;
  cache: WeakMap<Topic, string> | null;
  results: Map<string, readonly string[]>;
  /** The subtree in pre-order with each topic's folded text: a query the hits before cannot narrow scans it. */
  subtree: { readonly ids: readonly string[]; readonly texts: readonly string[] } | null;
} = { doc: null, start: '', cache: null, results: new Map(), subtree: null };

/**
 * The topics of `root`'s subtree (the document's root when `root` is not a topic) that contain every
 * word of the query, in pre-order, collapsed branches included.
 */
export function searchTopics(doc: MapDocument, query: string, root: string | null): readonly string[] {
  const words = queryWords(query);
  if (words.length === 0) return [];
  const start = root !== null && doc.nodes.has(root) ? root : doc.rootId;
  const cache = foldedCache();
  if (recent.doc !== doc || recent.start !== start || recent.cache !== cache) recent = { doc, start, cache, results: new Map(), subtree: null };
  const key = words.join(' ');
  const known = recent.results.get(key);
  if (known) return known;
  const narrower = narrowestBefore(words);
  let out: string[];
  // A hit looked up again costs a few times a kept text scanned: narrow only when hits are few.
  if (narrower && (recent.subtree === null || narrower.length * 4 < recent.subtree.ids.length)) out = narrower.filter((id) => containsAll(foldedIn(cache, doc.nodes.get(id)!), words));
  else {
    const { ids, texts } = (recent.subtree ??= subtreeTexts(doc, start, cache));
    out = [];
    for (let i = 0; i < ids.length; i++) if (containsAll(texts[i]!, words)) out.push(ids[i]!);
  }
  if (recent.results.size >= RECENT_QUERIES) recent.results.delete(recent.results.keys().next().value!);
  recent.results.set(key, out);
  return out;
}

/**
 * The fewest hits among recent queries each of whose words lies inside a word of `words`: every
 * topic holding all of `words` is among them, in the same order.
 */
function narrowestBefore(words: readonly string[]): readonly string[] | null {
  let best: readonly string[] | null = null;
  for (const [key, hits] of recent.results) {
    const covered = key.split(' ').every((old) => words.some((w) => w.includes(old)));
    if (covered && (best === null || hits.length < best.length)) best = hits;
  }
  return best;
}

function containsAll(text: string, words: readonly string[]): boolean {
  for (const w of words) if (!text.includes(w)) return false;
  return true;
}

/** The topics of the subtree at `start` in pre-order, with their folded texts. */
function subtreeTexts(doc: MapDocument, start: string, cache: WeakMap<Topic, string>): { ids: string[]; texts: string[] } {
  const ids: string[] = [];
  const texts: string[] = [];
  const stack = [start];
  let visited = 0;
  // The bound guards against a malformed cycle.
  while (stack.length > 0 && visited++ <= doc.nodes.size) {
    const id = stack.pop()!;
    const t = doc.nodes.get(id);
    if (!t) continue;
    ids.push(id);
    texts.push(foldedIn(cache, t));
    for (let i = t.childIds.length - 1; i >= 0; i--) stack.push(t.childIds[i]!);
  }
  return { ids, texts };
}

/** The counter's text: "" for an empty query, else "current/total" ("0/0" without hits). */
export function searchCounter(query: string, hitCount: number, hitIndex: number): string {
  if (query === '') return '';
  if (hitCount === 0) return '0/0';
  return `${Math.min(hitIndex, hitCount - 1) + 1}/${hitCount}`;
}

/**
 * The index to step to: from the previous current hit's new position by `d`, wrapping; when that
 * hit is gone, the first hit forward and the last backward.
 */
export function stepIndex(hits: readonly string[], previous: string | null, d: 1 | -1): number {
  const n = hits.length;
  if (n === 0) return 0;
  const i = previous === null ? -1 : hits.indexOf(previous);
  if (i < 0) return d === 1 ? 0 : n - 1;
  return (((i + d) % n) + n) % n;
}
