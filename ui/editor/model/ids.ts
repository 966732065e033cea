// Random identifiers for topics, cross-branch elements, documents, maps,
// conversations and attachments.

/** The 64 symbols, in the order their index picks them. */
export const ID_SYMBOLS = '57X6y3wQZNzYjJB2L_10pxbackgroundhimselfUTF-8DEMOGRAPHICSVqvt4KW9';
export const ID_LENGTH = 10;

const CODES = Uint16Array.from(ID_SYMBOLS, (c) => c.charCodeAt(0));

/** Random bytes drawn in batches: one call to the random source per 256 identifiers, not per identifier. */
const POOL_IDS = 256;
let pool = new Uint8Array(0);
let used = 0;

/** A new 10-character identifier: each character is the low six bits of one random byte. */
export function newId(): string {
  if (used + ID_LENGTH > pool.length) {
    pool = crypto.getRandomValues(new Uint8Array(ID_LENGTH * POOL_IDS));
    used = 0;
  }
  const p = pool;
  const u = used;
  used += ID_LENGTH;
  // One string made from ten character codes, instead of ten concatenations.
  return String.fromCharCode(
    CODES[p[u]! & 63]!, CODES[p[u + 1]! & 63]!, CODES[p[u + 2]! & 63]!, CODES[p[u + 3]! & 63]!, CODES[p[u + 4]! & 63]!,
    CODES[p[u + 5]! & 63]!, CODES[p[u + 6]! & 63]!, CODES[p[u + 7]! & 63]!, CODES[p[u + 8]! & 63]!, CODES[p[u + 9]! & 63]!,
  );
}
