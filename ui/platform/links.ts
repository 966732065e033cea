// Topic links: how a typed link is stored, and which stored links may ever be opened or
// made clickable.

const SCHEME = /^([A-Za-z][A-Za-z0-9+.-]*):/;
/** A dot with something other than white space or "/" on both sides, before any white space or "/". */
const HOST_LIKE = /^[^\s/]+\.[^\s/]/;
const OPENABLE = new Set(['http', 'https', 'mailto']);

/**
 * The stored form of a typed link: trimmed; empty means no link; a text with a scheme stays;
 * a host-like start gets "https://" in front; anything else stays as typed.
 */
export function normaliseLink(text: string): string | undefined {
  const t = text.trim();
  if (t === '') return undefined;
  if (SCHEME.test(t)) return t;
  if (HOST_LIKE.test(t)) return `https://${t}`;
  return t;
}

/**
 * The address to open or put in an `href`, or null: only a link whose scheme is http, https
 * or mailto in any letter case qualifies, so "javascript:", "data:" and scheme-less texts
 * never become live. Every link icon, inspector button and link opener asks this.
 */
export function safeLinkTarget(href: string | null | undefined): string | null {
  if (typeof href !== 'string') return null;
  const t = href.trim();
  const m = SCHEME.exec(t);
  return m && OPENABLE.has(m[1]!.toLowerCase()) ? t : null;
}
