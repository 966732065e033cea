// A provider call from the page: in the desktop application through the native request proxy
// (`ai_request`, answered on a channel as head, data, end or error events, stopped by `ai_cancel`),
// which alone holds the stored keys; in a plain browser by fetching the provider directly.
import { Channel, invoke, isDesktop } from '../platform/ipc';
import { AbortedError, AssistantError } from './errors';
import { browserStoredKey } from './keyStore';
import type { ProviderId } from './providers';

export interface ProviderCall {
  readonly method: 'GET' | 'POST';
  readonly path: '/models' | '/key' | '/chat/completions';
  readonly body?: string;
}

export interface ProviderAnswer {
  readonly status: number;
  /** The body's text, piece by piece as it arrives. */
  readonly body: AsyncIterable<string>;
}

export type RequestFunction = ((call: ProviderCall, signal?: AbortSignal) => Promise<ProviderAnswer>) & { readonly host: string };

interface StreamEvent {
  readonly kind: 'head' | 'data' | 'end' | 'error';
  readonly status?: number;
  readonly text?: string;
  readonly error?: string;
  readonly message?: string;
}

let nextRequestId = 1;

/** A queue of body pieces that the events fill and the reader drains. */
class BodyQueue implements AsyncIterable<string> {
  private pieces: string[] = [];
  private done = false;
  private failure: unknown = null;
  private wake: (() => void) | null = null;

  push(piece: string): void {
    this.pieces.push(piece);
    this.notify();
  }
  end(): void {
    this.done = true;
    this.notify();
  }
  fail(e: unknown): void {
    this.failure = e;
    this.done = true;
    this.notify();
  }
  private notify(): void {
    const w = this.wake;
    this.wake = null;
    w?.();
  }
  async *[Symbol.asyncIterator](): AsyncIterator<string> {
    for (;;) {
      if (this.pieces.length > 0) {
        yield this.pieces.shift()!;
        continue;
      }
      if (this.failure !== null) throw this.failure;
      if (this.done) return;
      await new Promise<void>((resolve) => (this.wake = resolve));
    }
  }
}

function eventError(e: StreamEvent, host: string): AssistantError {
  const message = e.message ?? '';
  if (e.error === 'offline' || e.error === 'timeout') return new AssistantError('offline', message, host);
  if (e.error === 'nokey') return new AssistantError('auth', message, host);
  return new AssistantError('api', message, host);
}

/** The desktop request function for a provider, with the stored key or the given one. */
function desktopRequest(provider: ProviderId, host: string, given?: { key: string; baseUrl: string }): RequestFunction {
  const request = (call: ProviderCall, signal?: AbortSignal): Promise<ProviderAnswer> => {
    if (signal?.aborted) return Promise.reject(new AbortedError());
    const id = nextRequestId++;
    const body = new BodyQueue();
    return new Promise<ProviderAnswer>((resolve, reject) => {
      let headed = false;
      let finished = false;
      const finish = () => {
        finished = true;
        channel.close();
        signal?.removeEventListener('abort', onAbort);
      };
      const fail = (e: unknown) => {
        if (finished) return;
        finish();
        body.fail(e);
        if (!headed) reject(e);
      };
      const channel = new Channel<StreamEvent>((e) => {
        if (finished) return;
        if (e.kind === 'head') {
          headed = true;
          resolve({ status: e.status ?? 0, body });
        } else if (e.kind === 'data') {
          body.push(e.text ?? '');
        } else if (e.kind === 'end') {
          finish();
          body.end();
        } else if (e.kind === 'error') {
          fail(eventError(e, host));
        }
      });
      const onAbort = () => {
        invoke('ai_cancel', { id }).catch(() => undefined);
        fail(new AbortedError());
      };
      signal?.addEventListener('abort', onAbort, { once: true });
      const req = {
        id,
        provider,
        method: call.method,
        path: call.path,
        body: call.body ?? null,
        key: given?.key ?? null,
        baseUrl: given?.baseUrl ?? null,
      };
      invoke('ai_request', { req, onEvent: channel }).catch((e: unknown) =>
        fail(new AssistantError('api', typeof e === 'string' ? e : String(e), host)),
      );
    });
  };
  return Object.assign(request, { host });
}

/** The plain-browser request function: the provider fetched directly; redirects are errors. */
function browserRequest(provider: ProviderId, host: string, given?: { key: string; baseUrl: string }): RequestFunction {
  const request = async (call: ProviderCall, signal?: AbortSignal): Promise<ProviderAnswer> => {
    given ??= browserStoredKey(provider);
    if (!given) throw new AssistantError('auth', 'No key saved for this provider.', host);
    let res: Response;
    try {
      res = await fetch(given.baseUrl + call.path, {
        method: call.method,
        headers: { Authorization: `Bearer ${given.key}`, ...(call.body !== undefined ? { 'Content-Type': 'application/json' } : {}) },
        body: call.body,
        redirect: 'error',
        signal: signal ?? null,
      });
    } catch (e) {
      if (signal?.aborted) throw new AbortedError();
      throw new AssistantError('offline', e instanceof Error ? e.message : String(e), host);
    }
    const reader = res.body?.getReader();
    const decoder = new TextDecoder();
    // An abort while the body streams ends the read at once, whatever the fetch implementation does.
    const aborted = new Promise<never>((_, reject) => {
      signal?.addEventListener('abort', () => {
        void reader?.cancel().catch(() => undefined);
        reject(new AbortedError());
      }, { once: true });
    });
    aborted.catch(() => undefined);
    async function* pieces(): AsyncIterable<string> {
      if (!reader) return;
      for (;;) {
        if (signal?.aborted) throw new AbortedError();
        const { value, done } = await Promise.race([reader.read(), aborted]);
        if (done) break;
        yield decoder.decode(value, { stream: true });
      }
      const rest = decoder.decode();
      if (rest) yield rest;
    }
    return { status: res.status, body: pieces() };
  };
  return Object.assign(request, { host });
}

/** A request function for a provider; `given` verifies a key before it is saved. */
export function proxyRequest(provider: ProviderId, host: string, given?: { key: string; baseUrl: string }): RequestFunction {
  return isDesktop ? desktopRequest(provider, host, given) : browserRequest(provider, host, given);
}

/** The whole body as one text (at most `limit` characters read when given). */
export async function readBody(body: AsyncIterable<string>, limit = Infinity): Promise<string> {
  let text = '';
  for await (const piece of body) {
    text += piece;
    if (text.length > limit) break;
  }
  return text;
}
