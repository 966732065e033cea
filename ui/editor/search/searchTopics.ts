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
 * The topics of `root`'s subtree (the document's root when `root` is not a topic) that contain every
 * word of the query, in pre-order, collapsed branches included.
 */
export function searchTopics(doc: MapDocument, query: string, root: string | null): string[] {
  const words = queryWords(query);
  if (words.length === 0) return [];
  const start = root !== null && doc.nodes.has(root) ? root : doc.rootId;
  const cache = foldedCache();
  const out: string[] = [];
  const stack = [start];
  let visited = 0;
  // The bound guards against a malformed cycle.
  while (stack.length > 0 && visited++ <= doc.nodes.size) {
    const id = stack.pop()!;
    const t = doc.nodes.get(id);
    if (!t) continue;
    const text = foldedIn(cache, t);
    let all = true;
    for (const w of words) {
      if (!text.includes(w)) {
        all = false;
        break;
      }
    }
    if (all) out.push(id);
    for (let i = t.childIds.length - 1; i >= 0; i--) stack.push(t.childIds[i]!);
  }
  return out;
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
