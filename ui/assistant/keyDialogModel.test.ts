import { expect, test } from 'vitest';
import { addModelById, keyDialogStore, keyHostHint, modelRows, openKeyDialog } from './keyDialogModel';
import type { AssistantSettings } from './keys';

test('a newer request answers the open dialog with null', async () => {
  const first = openKeyDialog({ mode: 'add', provider: 'openai' });
  const second = openKeyDialog({ mode: 'choose', provider: 'custom' });
  await expect(first).resolves.toBeNull();
  expect(keyDialogStore.getState().req).toEqual({ mode: 'choose', provider: 'custom' });
  keyDialogStore.getState().resolve?.('custom');
  await expect(second).resolves.toBe('custom');
});

test.each([
  ['a saved key names its base URL', 'openai', { keys: { openai: { last4: '1234', baseUrl: 'https://proxy.example.com/v1' } }, models: {} }, '', 'proxy.example.com'],
  ['custom uses the typed URL', 'custom', undefined, 'https://my.server.test/v1', 'my.server.test'],
  ['custom falls back to the saved URL', 'custom', { keys: {}, models: {}, customBaseUrl: 'https://saved.test/v1' }, '', 'saved.test'],
  ['custom with no usable URL', 'custom', undefined, 'http://far.example.com/v1', 'the base URL you enter'],
  ['one endpoint', 'openai', undefined, '', 'api.openai.com'],
] as const)('%s', (_name, provider, a, typed, host) => {
  expect(keyHostHint(provider, a as AssistantSettings | undefined, typed, 'en')).toBe(host);
});

test('rows: the list first, then chosen and added models it lacks, each id once', () => {
  const a = { id: 'a', label: 'A' };
  const b = { id: 'b', label: 'B' };
  const c = { id: 'c', label: 'C' };
  expect(modelRows([a, b], [b, c], [c, { id: 'a', label: 'other' }])).toEqual([a, b, c]);
  expect(modelRows(null, [c], [])).toEqual([c]);
});

test('adding by id ticks an existing row instead of duplicating it', () => {
  const a = { id: 'a', label: 'A' };
  expect(addModelById(' a ', [a], [], [])).toEqual({ added: [], chosen: [a] });
  expect(addModelById('new', [a], [], [a])).toEqual({ added: [{ id: 'new', label: 'new' }], chosen: [a, { id: 'new', label: 'new' }] });
  expect(addModelById('   ', [a], [], [])).toBeNull();
});
