// Long work on the page split into short tasks, so that input and painting get their turns between
// them. The page has one thread: a task that runs longer than a frame shows as a stall.

/** The longest a slice of work runs before it gives the event loop a turn. */
export const SLICE_MS = 5;

/** Resolves in a later task of the event loop (a message, which timers' minimum delays do not slow). */
export function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/**
 * Runs the steps to their end and answers their result; whenever a slice has run `budgetMs`, the
 * next step waits for a later task. The steps must only read values that cannot change meanwhile.
 */
export async function runInSlices<T>(steps: Iterator<unknown, T, undefined>, budgetMs: number = SLICE_MS): Promise<T> {
  let start = performance.now();
  for (;;) {
    const r = steps.next();
    if (r.done) return r.value;
    if (performance.now() - start >= budgetMs) {
      await nextTask();
      start = performance.now();
    }
  }
}

/** Runs the steps to their end in one go, where nothing else waits for the thread (a worker). */
export function runToEnd<T>(steps: Iterator<unknown, T, undefined>): T {
  for (;;) {
    const r = steps.next();
    if (r.done) return r.value;
  }
}

/**
 * The UTF-8 bytes of a long text given in pieces, made in slices, in parts of `partBytes` each (the
 * last one shorter): each part fills a buffer of its own, so the parts are handed over as they are,
 * and the whole is never joined into one more copy. The pieces are made on demand.
 */
export function utf8PartsInSlices(pieces: Iterable<string>, partBytes: number, budgetMs: number = SLICE_MS): Promise<Uint8Array[]> {
  return runInSlices(utf8PartSteps(pieces, partBytes), budgetMs);
}

/**
 * The text of UTF-8 bytes, decoded a piece at a time in slices; a byte-order mark in front stays
 * in the text, and bytes that are not UTF-8 become replacement characters.
 */
export function utf8TextInSlices(bytes: Uint8Array, budgetMs: number = SLICE_MS): Promise<string> {
  return runInSlices(utf8TextSteps(bytes), budgetMs);
}

/** Bytes decoded in one step: a few milliseconds' work. */
const DECODE_PIECE_BYTES = 256 * 1024;

function* utf8TextSteps(bytes: Uint8Array): Generator<void, string, undefined> {
  const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
  let text = '';
  for (let at = 0; at < bytes.length; at += DECODE_PIECE_BYTES) {
    // A character split between two pieces is kept by the decoder until the next one.
    text += decoder.decode(bytes.subarray(at, at + DECODE_PIECE_BYTES), { stream: true });
    yield;
  }
  return text + decoder.decode();
}

function* utf8PartSteps(pieces: Iterable<string>, partBytes: number): Generator<void, Uint8Array[], undefined> {
  // A character takes at most four bytes: a part of fewer could not take every character.
  const size = Math.max(4, Math.floor(partBytes));
  const encoder = new TextEncoder();
  const parts: Uint8Array[] = [];
  let part = new Uint8Array(size);
  let used = 0;
  // A part that could not take the next character whole is cut where its bytes end.
  const finished = (): Uint8Array => (used === size ? part : part.slice(0, used));
  const put = (text: string): void => {
    let rest = text;
    for (;;) {
      // encodeInto writes whole characters only, so a part never ends inside one.
      const { read, written } = encoder.encodeInto(rest, part.subarray(used));
      used += written;
      if (read === rest.length) return;
      rest = rest.slice(read);
      parts.push(finished());
      part = new Uint8Array(size);
      used = 0;
    }
  };
  // A pair of surrogates split between two pieces is encoded whole with the next piece.
  let held = '';
  for (const piece of pieces) {
    let text = held + piece;
    const last = text.charCodeAt(text.length - 1);
    held = last >= 0xd800 && last <= 0xdbff ? text.slice(-1) : '';
    if (held !== '') text = text.slice(0, -1);
    put(text);
    yield;
  }
  if (held !== '') put(held);
  if (used > 0) parts.push(finished());
  return parts;
}
