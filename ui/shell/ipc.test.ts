import { afterEach, expect, test } from 'vitest';
import { invokeWithBody } from './ipc';

// The native side's injected object, reduced to recording what the page sends.
function installBridge(): { bodies: unknown[] } {
  const sent = { bodies: [] as unknown[] };
  window.__TRELLUNE_IPC__ = {
    label: 'main',
    invoke: async (_command, body) => void sent.bodies.push(body),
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
