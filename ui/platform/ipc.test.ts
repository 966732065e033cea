import { afterEach, expect, test } from 'vitest';
import { BODY_PART_BYTES, invokeWithBody } from './ipc';

// The native side's injected object, reduced to recording what the page sends.
function installBridge(): { bodies: unknown[]; headers: Record<string, string>[] } {
  const sent = { bodies: [] as unknown[], headers: [] as Record<string, string>[] };
  window.__TRELLUNE_IPC__ = {
    label: 'main',
    invoke: async (_command, body, headers) => {
      sent.bodies.push(body);
      sent.headers.push(headers);
    },
    listen: () => () => undefined,
    channel: () => 1,
    closeChannel: () => undefined,
  };
  return sent;
}

afterEach(() => {
  delete window.__TRELLUNE_IPC__;
});

test('a body is sent as an ArrayBuffer of exactly its bytes, its own buffer when it fills it', async () => {
  const sent = installBridge();
  const whole = new Uint8Array([1, 2, 3]);
  const big = new Uint8Array([9, 1, 2, 3, 9]);
  await invokeWithBody('library_write', whole, {});
  await invokeWithBody('library_write', big.subarray(1, 4), {});
  const [first, second] = sent.bodies;
  expect(first).toBe(whole.buffer);
  expect(second).toBeInstanceOf(ArrayBuffer);
  expect(new Uint8Array(second as ArrayBuffer)).toEqual(new Uint8Array([1, 2, 3]));
});

test('a body over one part goes in parts under one token; only the last runs the command, with its headers', async () => {
  const sent = installBridge();
  const body = new Uint8Array(BODY_PART_BYTES * 2 + 5);
  for (let i = 0; i < body.length; i++) body[i] = i % 251;
  await invokeWithBody('library_write', body, { id: 'm' });
  expect(sent.bodies.map((b) => (b as ArrayBuffer).byteLength)).toEqual([BODY_PART_BYTES, BODY_PART_BYTES, 5]);
  const token = sent.headers[0]!['body-token'];
  expect(token).toMatch(/^[0-9a-f]{16}$/);
  expect(sent.headers).toEqual([
    { 'body-token': token, 'body-more': '1' },
    { 'body-token': token, 'body-more': '1' },
    { id: 'm', 'body-token': token },
  ]);
  // The parts joined are the body: the first byte that differs, if any.
  let at = 0;
  let differs = -1;
  for (const b of sent.bodies) {
    const part = new Uint8Array(b as ArrayBuffer);
    for (let i = 0; i < part.length && differs < 0; i++) if (part[i] !== body[at + i]) differs = at + i;
    at += part.length;
  }
  expect([at, differs]).toEqual([body.length, -1]);
});

test('a body given in parts goes part by part, each read while it is the next one or the one being sent; a part too large is cut, empty ones left out', async () => {
  const sent = installBridge();
  const first = new Uint8Array(BODY_PART_BYTES).fill(1);
  const large = new Uint8Array(BODY_PART_BYTES + 3).fill(2);
  // Parts made on demand into one buffer that each part after the next overwrites, as utf8Parts does.
  const made: number[] = [];
  function* parts(): Generator<Uint8Array, void, undefined> {
    made.push(sent.bodies.length);
    yield first;
    made.push(sent.bodies.length);
    yield new Uint8Array(0);
    yield large;
    made.push(sent.bodies.length);
    yield new Uint8Array([3, 3]);
  }
  await invokeWithBody('library_write', parts(), { id: 'm' });
  expect(sent.bodies[0]).toBe(first.buffer);
  // A part is asked for only once every request before the one before it has gone: the first two
  // at once, the last while the third request (the end of the large part) waits to go.
  expect(made).toEqual([0, 0, 2]);
  expect(sent.bodies.map((b) => (b as ArrayBuffer).byteLength)).toEqual([BODY_PART_BYTES, BODY_PART_BYTES, 3, 2]);
  expect(sent.headers.map((h) => [h['body-more'], h.id])).toEqual([
    ['1', undefined],
    ['1', undefined],
    ['1', undefined],
    [undefined, 'm'],
  ]);
  // One part, or none, is one plain request.
  await invokeWithBody('library_write', [new Uint8Array([3, 3])], {});
  await invokeWithBody('library_write', [], {});
  expect(sent.bodies.slice(4).map((b) => (b as ArrayBuffer).byteLength)).toEqual([2, 0]);
  expect(sent.headers.slice(4)).toEqual([{}, {}]);
});
