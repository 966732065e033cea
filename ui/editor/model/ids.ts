// Random identifiers for topics, cross-branch elements, documents, maps,
// conversations and attachments.

/** The 64 symbols, in the order their index picks them. */
export const ID_SYMBOLS = '57X6y3wQZNzYjJB2L_10pxbackgroundhimselfUTF-8DEMOGRAPHICSVqvt4KW9';
export const ID_LENGTH = 10;

/** A new 10-character identifier: each character is the low six bits of one random byte. */
export function newId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(ID_LENGTH));
  let id = '';
  for (const b of bytes) id += ID_SYMBOLS[b & 63];
  return id;
}
