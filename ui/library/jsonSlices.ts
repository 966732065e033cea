// `JSON.parse` of a long text as steps of a generator, so that a large map file is parsed in short
// tasks. The objects of the first three levels (the file, its document, the document's topic
// table) are walked member by member here; every other value, and runs of members of the third
// level, are parsed by `JSON.parse` itself in pieces of a few tens of kilobytes. Every character
// of the text is either checked by the walk (braces, colons, commas, blank space between members)
// or inside a piece that `JSON.parse` checks, so the steps accept exactly the texts `JSON.parse`
// accepts and give the same value; a text whose top level is not an object is parsed in one step.

/** The text of one step's pieces: about a hundred topics of a map file. */
const PIECE_CHARS = 32 * 1024;

export interface JsonStepOptions {
  /**
   * How deep the objects lie (the top level is 0) whose members are parsed in pieces; the objects
   * above them are walked member by member. 2 by default: a map file's topic table.
   */
  readonly pieceDepth?: number;
  /**
   * Hears of each member of an object at `pieceDepth`, by the key the object has in its parent,
   * before the member is parsed: it may throw to stop the parse there (a count that went too far).
   */
  readonly member?: (objectKey: string) => void;
}

/**
 * The parsed value of `text`, as `JSON.parse(text)` gives it; yields between pieces. Throws a
 * `SyntaxError` for any text `JSON.parse` refuses.
 */
export function* parseJsonSteps(text: string, options: JsonStepOptions = {}): Generator<void, unknown, undefined> {
  const start = skipBlank(text, 0);
  if (text.charCodeAt(start) !== OPEN) return JSON.parse(text) as unknown;
  const [value, end] = yield* objectSteps(text, start, 0, '', { pieceDepth: options.pieceDepth ?? 2, member: options.member });
  if (skipBlank(text, end) !== text.length) fail();
  return value;
}

interface StepOptions {
  readonly pieceDepth: number;
  readonly member: ((objectKey: string) => void) | undefined;
}

const OPEN = 0x7b; // {
const CLOSE = 0x7d; // }
const OPEN_LIST = 0x5b; // [
const CLOSE_LIST = 0x5d; // ]
const QUOTE = 0x22;
const BACKSLASH = 0x5c;
const COLON = 0x3a;
const COMMA = 0x2c;

function fail(): never {
  throw new SyntaxError('invalid JSON text');
}

function isBlank(c: number): boolean {
  return c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09;
}

function skipBlank(text: string, at: number): number {
  while (at < text.length && isBlank(text.charCodeAt(at))) at++;
  return at;
}

/** The index after the string whose opening quote is at `at`. */
function stringEnd(text: string, at: number): number {
  let q = at;
  for (;;) {
    q = text.indexOf('"', q + 1);
    if (q < 0) fail();
    // A quote after an odd number of backslashes is part of the string.
    let b = q - 1;
    while (text.charCodeAt(b) === BACKSLASH) b--;
    if ((q - 1 - b) % 2 === 0) return q + 1;
  }
}

/**
 * The index after the value that starts at `at`, found by counting brackets outside strings; what
 * lies between is left for `JSON.parse` to check.
 */
function valueEnd(text: string, at: number): number {
  const first = text.charCodeAt(at);
  if (first === QUOTE) return stringEnd(text, at);
  if (first !== OPEN && first !== OPEN_LIST) {
    let i = at;
    for (; i < text.length; i++) {
      const c = text.charCodeAt(i);
      if (c === COMMA || c === CLOSE || c === CLOSE_LIST || isBlank(c)) break;
    }
    if (i === at) fail();
    return i;
  }
  let depth = 0;
  for (let i = at; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === QUOTE) i = stringEnd(text, i) - 1;
    else if (c === OPEN || c === OPEN_LIST) depth++;
    else if (c === CLOSE || c === CLOSE_LIST) {
      if (--depth === 0) return i + 1;
    }
  }
  return fail();
}

/** Sets a key as an own property, also when it is "__proto__", as `JSON.parse` does. */
function put(o: Record<string, unknown>, key: string, value: unknown): void {
  if (key === '__proto__') Object.defineProperty(o, key, { value, enumerable: true, writable: true, configurable: true });
  else o[key] = value;
}

/** The object whose brace is at `at` (under `key` in its parent), and the index after it. */
function* objectSteps(text: string, at: number, depth: number, key: string, options: StepOptions): Generator<void, [Record<string, unknown>, number], undefined> {
  const out: Record<string, unknown> = {};
  let i = skipBlank(text, at + 1);
  if (text.charCodeAt(i) === CLOSE) return [out, i + 1];
  // Members of the deepest walked level are gathered into a piece from `pieceStart` to `pieceEnd`.
  let pieceStart = -1;
  let pieceEnd = -1;
  const flush = (): void => {
    if (pieceStart < 0) return;
    const piece = parsePiece(`{${text.slice(pieceStart, pieceEnd)}}`) as Record<string, unknown>;
    for (const k of Object.keys(piece)) put(out, k, piece[k]);
    pieceStart = -1;
  };
  for (;;) {
    if (text.charCodeAt(i) !== QUOTE) fail();
    const keyStart = i;
    const keyEnd = stringEnd(text, keyStart);
    i = skipBlank(text, keyEnd);
    if (text.charCodeAt(i) !== COLON) fail();
    const valueStart = skipBlank(text, i + 1);
    if (depth >= options.pieceDepth) {
      options.member?.(key);
      const end = valueEnd(text, valueStart);
      if (pieceStart < 0) pieceStart = keyStart;
      pieceEnd = end;
      i = end;
      if (pieceEnd - pieceStart >= PIECE_CHARS) {
        flush();
        yield;
      }
    } else {
      const name = parsePiece(text.slice(keyStart, keyEnd)) as string;
      let value: unknown;
      if (text.charCodeAt(valueStart) === OPEN) [value, i] = yield* objectSteps(text, valueStart, depth + 1, name, options);
      else {
        i = valueEnd(text, valueStart);
        value = parsePiece(text.slice(valueStart, i));
        // A long list or text is parsed in one piece: let it be a step of its own.
        if (i - valueStart >= PIECE_CHARS) yield;
      }
      put(out, name, value);
    }
    i = skipBlank(text, i);
    const c = text.charCodeAt(i);
    if (c === CLOSE) {
      flush();
      return [out, i + 1];
    }
    if (c !== COMMA) fail();
    i = skipBlank(text, i + 1);
  }
}

function parsePiece(piece: string): unknown {
  try {
    return JSON.parse(piece) as unknown;
  } catch {
    return fail();
  }
}
