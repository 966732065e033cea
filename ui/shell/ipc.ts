// The page's client of the native bridge: commands, shell operations, events and channels.
// In a plain browser the bridge object is absent and `isDesktop` is false.

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

/** What the native side injects into every page it hosts. */
interface NativeBridge {
  readonly label: string;
  invoke(command: string, body: ArrayBuffer | string, headers: Record<string, string>): Promise<unknown>;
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

function requireBridge(): NativeBridge {
  const b = bridge();
  if (!b) throw new Error('not running in the desktop application');
  return b;
}

/** Calls an application command with JSON arguments; rejects with the command's error value. */
export function invoke<T = JsonValue>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return requireBridge().invoke(command, JSON.stringify(args), {}) as Promise<T>;
}

/** Calls a command that takes raw bytes as its body and its other values as request headers. */
export function invokeWithBody<T = JsonValue>(
  command: string,
  body: Uint8Array,
  headers: Record<string, string>,
): Promise<T> {
  // An ArrayBuffer body: a Blob body crashes the web process of some web view versions. The request
  // copies the body when it is made, so a buffer the bytes fill exactly is sent as it is.
  const whole = body.buffer instanceof ArrayBuffer && body.byteOffset === 0 && body.byteLength === body.buffer.byteLength;
  const buffer = whole ? (body.buffer as ArrayBuffer) : (body.slice().buffer as ArrayBuffer);
  return requireBridge().invoke(command, buffer, headers) as Promise<T>;
}

/** Calls a shell operation ("fs|read_file", "store|get", …); refused unless granted to the page. */
export function shellOp<T = JsonValue>(operation: string, args: Record<string, unknown> = {}): Promise<T> {
  return requireBridge().invoke(`plugin:${operation}`, JSON.stringify(args), {}) as Promise<T>;
}

/** Reads a file's bytes through the file-access operation. */
/** A file's bytes; with a limit, a larger file is refused before it is read. */
export async function shellReadBytes(path: string, limit?: number): Promise<Uint8Array> {
  const result = await requireBridge().invoke('plugin:fs|read_file', JSON.stringify(limit === undefined ? { path } : { path, limit }), {});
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
