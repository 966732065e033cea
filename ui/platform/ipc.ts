// The page's client of the native bridge: commands, shell operations, events and channels.
// In a plain browser the bridge object is absent and `isDesktop` is false.

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

/** What the native side injects into every page it hosts. */
interface NativeBridge {
  readonly label: string;
  /** Null except in an automated test that sends the Anthropic wire to a stand-in of its own. */
  readonly testAnthropicBase?: string | null;
  invoke(command: string, body: ArrayBuffer | string, headers: Record<string, string>, into?: ArrayBuffer): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  channel(handler: (message: unknown) => void): number;
  closeChannel(id: number): void;
}

declare global {
  interface Window {
    __TRELLUNE_IPC__?: NativeBridge;
  }
}

function bridge(): NativeBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__TRELLUNE_IPC__;
}

export const isDesktop: boolean = bridge() !== undefined;

/** The address of an automated test's stand-in for the Anthropic API, which the native side names; else null. */
export function testAnthropicBase(): string | null {
  const base = bridge()?.testAnthropicBase;
  return typeof base === 'string' && base !== '' && navigator.webdriver ? base : null;
}

function requireBridge(): NativeBridge {
  const b = bridge();
  if (!b) throw new Error('not running in the desktop application');
  return b;
}

/**
 * Calls an application command with JSON arguments; rejects with the command's error value. A raw
 * answer (as a command gives when a header asks for one) comes as an ArrayBuffer, or, when the
 * caller lends a buffer `into` that holds it, as a Uint8Array of its length on that buffer (the
 * page's own extension answers so; an ipc:// request always answers a new buffer). Answered into,
 * the buffer's bytes belong to the answer, and it can no longer be transferred to a worker.
 */
export function invoke<T = JsonValue>(command: string, args: Record<string, unknown> = {}, headers: Record<string, string> = {}, into?: ArrayBuffer): Promise<T> {
  return requireBridge().invoke(command, JSON.stringify(args), headers, into) as Promise<T>;
}

/**
 * The most bytes one request carries. The web view copies a request's body on the page's thread
 * in one go (some milliseconds a megabyte), so a larger body goes in parts, each its own request,
 * and the page keeps answering while a large map is written: a quarter of a megabyte is a copy of
 * a millisecond or two, beside a round trip of a fraction of one.
 */
export const BODY_PART_BYTES = 256 * 1024;

/** A fresh name for the parts of one body: 16 random hexadecimal digits. */
function bodyToken(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(8));
  let s = '';
  for (const b of bytes) s += b.toString(16).padStart(2, '0');
  return s;
}

/**
 * Calls a command that takes raw bytes as its body and its other values as request headers. The body
 * may come in parts (in order), made on demand: a part is read only until the part after the next
 * one is asked for, since the bridge copies a body when the call is made (`utf8Parts` makes its
 * parts so). A body over `BODY_PART_BYTES` is sent in parts under one "body-token": every part but
 * the last also carries "body-more", and the native side runs the command once the last part has come.
 */
export async function invokeWithBody<T = JsonValue>(
  command: string,
  body: Uint8Array | Iterable<Uint8Array>,
  headers: Record<string, string>,
): Promise<T> {
  const b = requireBridge();
  const parts = requestParts(body instanceof Uint8Array ? [body] : body);
  let part = parts.next();
  let after = part.done ? part : parts.next();
  if (after.done) return (await b.invoke(command, wholeBuffer(part.done ? new Uint8Array(0) : part.value), headers)) as T;
  const token = bodyToken();
  while (!after.done) {
    await b.invoke(command, wholeBuffer(part.value as Uint8Array), { 'body-token': token, 'body-more': '1' });
    part = after;
    after = parts.next();
  }
  return (await b.invoke(command, wholeBuffer(part.value as Uint8Array), { ...headers, 'body-token': token })) as T;
}

/** The bytes cut into requests of at most `BODY_PART_BYTES`, empty pieces left out. */
function* requestParts(pieces: Iterable<Uint8Array>): Generator<Uint8Array, void, undefined> {
  for (const piece of pieces) {
    for (let at = 0; at < piece.byteLength; at += BODY_PART_BYTES) yield piece.subarray(at, at + BODY_PART_BYTES);
  }
}

/**
 * The bytes as an ArrayBuffer they fill exactly: a Blob body crashes the web process of some web
 * view versions, and the request copies the body when it is made, so such a buffer is sent as it is.
 */
function wholeBuffer(body: Uint8Array): ArrayBuffer {
  const whole = body.buffer instanceof ArrayBuffer && body.byteOffset === 0 && body.byteLength === body.buffer.byteLength;
  return whole ? (body.buffer as ArrayBuffer) : (body.slice().buffer as ArrayBuffer);
}

/** Calls a shell operation ("fs|read_file", "store|get", …); refused unless granted to the page. */
export function shellOp<T = JsonValue>(operation: string, args: Record<string, unknown> = {}): Promise<T> {
  return requireBridge().invoke(`plugin:${operation}`, JSON.stringify(args), {}) as Promise<T>;
}

/** A read refused because the file holds more bytes than the caller's limit. */
export class FileTooLargeError extends Error {}

/**
 * A file's bytes; with a limit, a larger file is refused before it is read, with a
 * `FileTooLargeError` so that the caller can say so in its own words.
 */
export async function shellReadBytes(path: string, limit?: number): Promise<Uint8Array> {
  let result: unknown;
  try {
    result = await requireBridge().invoke('plugin:fs|read_file', JSON.stringify(limit === undefined ? { path } : { path, limit }), {});
  } catch (e) {
    if (typeof e === 'object' && e !== null && (e as { code?: unknown }).code === 'too_large') {
      throw new FileTooLargeError(String((e as { message?: unknown }).message));
    }
    throw e;
  }
  if (result instanceof ArrayBuffer) return new Uint8Array(result);
  throw new Error('unexpected answer to a file read');
}

/** Subscribes to an event that the native side sends to this window. */
export function listen<T = unknown>(event: string, handler: (payload: T) => void): () => void {
  return requireBridge().listen(event, handler as (payload: unknown) => void);
}

/** A stream of messages from one native task to the page, passed to a command as an argument. */
export class Channel<T = unknown> {
  readonly id: number;
  constructor(onMessage: (message: T) => void) {
    this.id = requireBridge().channel(onMessage as (message: unknown) => void);
  }
  close(): void {
    requireBridge().closeChannel(this.id);
  }
  toJSON(): { __channel: number } {
    return { __channel: this.id };
  }
}

/** The label of the window that holds this page. */
export function nativeWindowLabel(): string {
  return requireBridge().label;
}
