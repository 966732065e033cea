// Key rules and verification against the fake provider on 127.0.0.1 (a plain browser fetches the
// provider directly; the desktop's proxy path is covered by the application tests).
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { startFakeProvider } from '../../tests/support/start-fake-provider.mjs';
import { currentSettings, loadSettings, setSetting } from '../editor/settings/settings';
import {
  configuredProviders,
  deleteProviderKey,
  readAssistantSettings,
  resolveModel,
  saveProviderKey,
  verifyProviderKey,
  type AssistantSettings,
} from './keys';
import { PROVIDERS, checkCustomBaseUrl, isKeyWellFormed, parseModelList, providerById } from './providers';
import table from '../../config/providers.json';

let fake: Awaited<ReturnType<typeof startFakeProvider>>;
beforeAll(async () => {
  fake = await startFakeProvider();
  await loadSettings();
});
afterAll(() => fake?.stop());

describe('the provider table', () => {
  test('holds the native table after Anthropic, in its order and with its base URLs', () => {
    expect(PROVIDERS.map((p) => p.id)).toEqual(['anthropic', ...table.providers.map((r) => r.name)]);
    for (const row of table.providers) expect(providerById(row.name)?.endpoints).toEqual(row.baseUrls);
    expect(providerById('openrouter')?.verify).toBe('/key');
    expect(providerById('deepseek')?.modelLabel).toBe('name');
  });

  test.each([
    [' https://LLM.Example.com/v1/ ', { url: 'https://llm.example.com/v1', error: null }],
    ['https://llm.example.com:443/v1', { url: 'https://llm.example.com/v1', error: null }],
    ['https://llm.example.com:8443', { url: 'https://llm.example.com:8443', error: null }],
    ['http://localhost:11434/v1', { url: 'http://localhost:11434/v1', error: null }],
    ['http://[::1]:8080/v1', { url: 'http://[::1]:8080/v1', error: null }],
    ['http://192.168.1.5/v1', { url: null, error: 'httpOnlyLocal' }],
    ['https://u:p@llm.example.com', { url: null, error: 'badUrl' }],
    ['https://llm.example.com/v1?x', { url: null, error: 'badUrl' }],
    ['ftp://llm.example.com', { url: null, error: 'badUrl' }],
    ['nonsense', { url: null, error: 'badUrl' }],
  ])('custom base URL %j', (text, expected) => {
    expect(checkCustomBaseUrl(text)).toEqual(expected);
  });

  test('key forms', () => {
    expect(isKeyWellFormed('sk-ant-' + 'a'.repeat(13), 'anthropic')).toBe(true);
    expect(isKeyWellFormed('sk-ant-' + 'a'.repeat(12), 'anthropic')).toBe(false); // 19 characters
    expect(isKeyWellFormed('sk-ant-' + 'a b'.repeat(5), 'anthropic')).toBe(false);
    expect(isKeyWellFormed('1234567', 'openai')).toBe(false);
    expect(isKeyWellFormed('12345678', 'openai')).toBe(true);
    expect(isKeyWellFormed('1234 5678', 'openai')).toBe(false);
  });

  test('model lists: ids once, labels by the row rule', () => {
    const list = '{"data":[{"id":"models/gem-1"},{"id":"models/gem-1"},{"id":""},{"id":"x","name":"X Large"}]}';
    expect(parseModelList(list, providerById('gemini')!)).toEqual([{ id: 'models/gem-1', label: 'gem-1' }, { id: 'x', label: 'x' }]);
    expect(parseModelList(list, providerById('openrouter')!)?.at(-1)).toEqual({ id: 'x', label: 'X Large' });
    expect(parseModelList('{"data":{}}', providerById('openai')!)).toBeNull();
    expect(parseModelList('<html>', providerById('openai')!)).toBeNull();
  });
});

describe('verifying a key', () => {
  const base = (scenario: string) => `http://127.0.0.1:${fake.http}/${scenario}`;
  test.each([
    ['openai', 'ok'],
    ['status/401', 'rejected'],
    ['status/403', 'rejected'],
    ['status/500', 'error'],
    ['nolist', 'ok'],
    ['nolist-busy', 'error'],
  ])('an endpoint answering like %s gives %s', async (scenario, check) => {
    const r = await verifyProviderKey('custom', 'sk-12345678', base(scenario));
    expect(r.check).toBe(check);
    if (check === 'ok') expect(r.baseUrl).toBe(base(scenario));
  });

  test('the listing comes with an accepted key; a closed port is offline', async () => {
    const r = await verifyProviderKey('custom', 'sk-12345678', base('openai'));
    expect(r.list).toEqual([{ id: 'model-a', label: 'model-a' }, { id: 'model-b', label: 'model-b' }]);
    expect((await verifyProviderKey('custom', 'sk-12345678', 'http://127.0.0.1:1/v1')).check).toBe('offline');
    expect((await verifyProviderKey('custom', 'sk-12345678', 'http://10.0.0.1/v1')).check).toBe('offline');
  });
});

describe('the assistant record', () => {
  test('saving and deleting keys keeps `last` usable', async () => {
    await setSetting('assistant', undefined);
    await saveProviderKey('custom', 'sk-abcdefgh', 'http://127.0.0.1:9/v1', [{ id: 'm1', label: 'M1' }]);
    await saveProviderKey('deepseek', 'sk-ijklmnop', 'https://api.deepseek.com', [{ id: 'd1', label: 'D1' }]);
    let a = readAssistantSettings(currentSettings().assistant)!;
    expect(a.keys.custom).toEqual({ last4: 'efgh', baseUrl: 'http://127.0.0.1:9/v1' });
    expect(a.last).toEqual({ provider: 'custom', model: 'm1' });
    expect(configuredProviders(a).map((c) => c.provider)).toEqual(['deepseek', 'custom']);
    await deleteProviderKey('custom');
    a = readAssistantSettings(currentSettings().assistant)!;
    expect(a.keys.custom).toBeUndefined();
    expect(a.last).toEqual({ provider: 'deepseek', model: 'd1' });
    await deleteProviderKey('deepseek');
    expect(readAssistantSettings(currentSettings().assistant)!.last).toBeUndefined();
  });

  test('resolving a model falls back to last, then the first configured provider', () => {
    const a: AssistantSettings = {
      keys: { openai: { last4: 'abcd', baseUrl: 'x' }, kimi: { last4: 'efgh', baseUrl: 'y' } },
      models: { openai: [{ id: 'o1', label: 'O1' }], kimi: [{ id: 'k1', label: 'K1' }] },
      last: { provider: 'kimi', model: 'k1' },
    };
    expect(resolveModel(a, { provider: 'openai', model: 'o1' })).toEqual({ provider: 'openai', model: 'o1' });
    expect(resolveModel(a, { provider: 'openai', model: 'gone' })).toEqual({ provider: 'kimi', model: 'k1' });
    expect(resolveModel({ ...a, last: undefined }, { provider: 'anthropic', model: 'x' })).toEqual({ provider: 'openai', model: 'o1' });
    expect(resolveModel({ keys: {}, models: {} }, { provider: 'anthropic', model: 'x' })).toBeNull();
  });
});
