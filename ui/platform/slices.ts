// Long work on the page split into short tasks, so that input and painting get their turns between
// them. The page has one thread: a task that runs longer than a frame shows as a stall.

/** The longest a slice of work runs before it gives the event loop a turn. */
export const SLICE_MS = 5;

/**
 * Resolves in a later task of the event loop: a message, which timers' minimum delays do not slow.
 * On a page it is mostly a message the window posts to itself, which never leaves the page: a
 * message port's goes through another process of the web view and back, and arrives later (half a
 * millisecond on a quiet page, often tens of milliseconds while a large map is read), on every
 * slice of long work. The engine runs the window's messages ahead of its timers and painting, though,
 * so work that has gone on for a frame without a timer running waits for a message port's once:
 * the page idles meanwhile, and the timers, the input and the painting waiting get their turn.
 * Each call is answered by a message of its own; calls made while others wait may be answered
 * before them (one by the window, another by a message port), so a caller orders its own waits.
 */
export function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const posted = selfPosted;
    if (posted !== null) {
      const now = performance.now();
      // A chain of waits begins where no probe is pending: whatever waited had its turn before it.
      if (!posted.probing) {
        posted.probing = true;
        posted.turn = now;
        setTimeout(() => {
          posted.probing = false;
          posted.turn = performance.now();
        }, 0);
      }
      if (now - posted.turn < TURN_MS) {
        posted.waiting.push(resolve);
        window.postMessage(posted.key, '*');
        return;
      }
    }
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      if (posted !== null) posted.turn = performance.now();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** How long waits for the next task go on through the window's own messages with no timer run: a frame. */
const TURN_MS = 16;

interface SelfPosted {
  readonly key: string;
  readonly waiting: (() => void)[];
  /** When the event loop last gave the timers a turn, as far as the waits know. */
  turn: number;
  /** True while a timer set to tell when the timers get their turn is pending. */
  probing: boolean;
}

/**
 * The page's messages to itself that `nextTask` waits for. Null where there is no window (a worker),
 * and in the page the unit tests emulate, which posts a window's messages through its timers: a
 * test that fakes the timers would hold them.
 */
const selfPosted = ((): SelfPosted | null => {
  if (typeof window === 'undefined' || 'happyDOM' in window) return null;
  const posted: SelfPosted = { key: `trellune-next-task-${Math.random().toString(36).slice(2)}`, waiting: [], turn: 0, probing: false };
  window.addEventListener('message', (e: MessageEvent) => {
    if (e.data !== posted.key) return;
    e.stopImmediatePropagation();
    posted.waiting.shift()?.();
  });
  return posted;
})();

/** What is left of the idle period an idle callback runs in. */
export interface IdleTime {
  timeRemaining(): number;
}

/**
 * Runs `work` once the page is idle: after the frames and input waiting now (an idle callback, at
 * most a second late, given what is left of its idle period), or in a later task where there is
 * none (tests, workers).
 */
export function whenIdle(work: (idle?: IdleTime) => void): void {
  const idle = (globalThis as { requestIdleCallback?: (cb: (idle: IdleTime) => void, options?: { timeout: number }) => number }).requestIdleCallback;
  if (idle) {
    idle((time) => work(time), { timeout: 1000 });
    return;
  }
  const timer = setTimeout(() => work(), 0) as unknown as { unref?: () => void };
  timer.unref?.();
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

/** The pieces of a long text, made in slices: whatever making them checks has passed once this resolves. */
export function piecesInSlices(pieces: Iterable<string>, budgetMs: number = SLICE_MS): Promise<string[]> {
  return runInSlices(collectSteps(pieces), budgetMs);
}

function* collectSteps(pieces: Iterable<string>): Generator<void, string[], undefined> {
  const out: string[] = [];
  for (const piece of pieces) {
    if (piece !== '') out.push(piece);
    yield;
  }
  return out;
}

/**
 * The UTF-8 bytes of a text given in pieces, made a part of at most `partBytes` at a time, on demand,
 * into two buffers that take turns: a part stays as it is until the part after the next one is
 * asked for, so a sender that copies each part (as the bridge does) can look one part ahead, and a
 * map of many megabytes is encoded without megabytes of fresh memory.
 */
export function* utf8Parts(pieces: Iterable<string>, partBytes: number): Generator<Uint8Array, void, undefined> {
  // A character takes at most four bytes: a part of fewer could not take every character.
  const size = Math.max(4, Math.floor(partBytes));
  const encoder = new TextEncoder();
  const buffers = [new Uint8Array(size), new Uint8Array(0)];
  let turn = 0;
  let part = buffers[0]!;
  let used = 0;
  // A pair of surrogates split between two pieces is encoded whole with the next piece.
  let held = '';
  const texts = function* (): Generator<string, void, undefined> {
    for (const piece of pieces) {
      let text = held + piece;
      const last = text.charCodeAt(text.length - 1);
      held = last >= 0xd800 && last <= 0xdbff ? text.slice(-1) : '';
      if (held !== '') text = text.slice(0, -1);
      yield text;
    }
    if (held !== '') yield held;
  };
  for (let rest of texts()) {
    for (;;) {
      // encodeInto writes whole characters only, so a part never ends inside one.
      const { read, written } = encoder.encodeInto(rest, part.subarray(used));
      used += written;
      if (read === rest.length) break;
      rest = rest.slice(read);
      yield part.subarray(0, used);
      turn = 1 - turn;
      if (buffers[turn]!.length !== size) buffers[turn] = new Uint8Array(size);
      part = buffers[turn]!;
      used = 0;
    }
  }
  if (used > 0) yield part.subarray(0, used);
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

