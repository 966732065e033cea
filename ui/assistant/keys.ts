// Keys and models in the page: verifying a key against its provider before it is saved, saving
// and deleting keys through the key store, the models the user ticked per provider, and the
// settings' `assistant` record that remembers which providers have keys and the model used last.
// Keys of the proxied providers are never read back: the record keeps only their last four
// characters and their base URL.
import { currentSettings, setSetting } from '../editor/settings/settings';
import { testAnthropicBase, type JsonValue } from '../platform/ipc';
import { isPlainObject } from '../platform/plainObject';
import { AssistantError } from './errors';
import { keyStore } from './keyStore';
import {
  ANTHROPIC_ENDPOINT,
  ANTHROPIC_MODELS,
  DEFAULT_ANTHROPIC_MODEL,
  PROVIDERS,
  checkCustomBaseUrl,
  hostOf,
  isProviderId,
  parseModelList,
  providerById,
  type ModelChoice,
  type ProviderId,
} from './providers';
import { proxyRequest, readBody, type RequestFunction } from './proxyRequest';

export interface ProviderKeyInfo {
  readonly last4: string;
  readonly baseUrl: string;
}
export interface ModelRef {
  readonly provider: ProviderId;
  readonly model: string;
}
export interface AssistantSettings {
  readonly keys: Partial<Record<ProviderId, ProviderKeyInfo>>;
  readonly models: Partial<Record<ProviderId, readonly ModelChoice[]>>;
  readonly last?: ModelRef;
  readonly customBaseUrl?: string;
}
export type VerifyCheck = 'ok' | 'rejected' | 'offline' | 'error';
export interface VerifyResult {
  readonly check: VerifyCheck;
  readonly baseUrl?: string;
  readonly list: ModelChoice[] | null;
}

export const EMPTY_ASSISTANT: AssistantSettings = { keys: {}, models: {} };

const isText = (v: unknown): v is string => typeof v === 'string';

function readChoices(v: unknown): ModelChoice[] | undefined {
  if (!Array.isArray(v)) return undefined;
  return v.filter((m): m is ModelChoice => isPlainObject(m) && isText(m.id) && isText(m.label)).map((m) => ({ id: m.id, label: m.label }));
}

/** The stored record, checked where it enters: unknown providers and malformed entries are dropped. */
export function readAssistantSettings(value: unknown): AssistantSettings | undefined {
  if (!isPlainObject(value)) return undefined;
  const keys: Partial<Record<ProviderId, ProviderKeyInfo>> = {};
  const models: Partial<Record<ProviderId, ModelChoice[]>> = {};
  if (isPlainObject(value.keys)) {
    for (const [id, info] of Object.entries(value.keys)) {
      if (isProviderId(id) && isPlainObject(info) && isText(info.last4) && isText(info.baseUrl)) {
        keys[id] = { last4: info.last4, baseUrl: info.baseUrl };
      }
    }
  }
  if (isPlainObject(value.models)) {
    for (const [id, list] of Object.entries(value.models)) {
      const choices = readChoices(list);
      if (isProviderId(id) && choices) models[id] = choices;
    }
  }
  const last = isPlainObject(value.last) && isProviderId(value.last.provider) && isText(value.last.model)
    ? { provider: value.last.provider, model: value.last.model }
    : undefined;
  return {
    keys,
    models,
    ...(last ? { last } : {}),
    ...(isText(value.customBaseUrl) ? { customBaseUrl: value.customBaseUrl } : {}),
  };
}

export function assistantSettings(): AssistantSettings | undefined {
  return readAssistantSettings(currentSettings().assistant);
}

function persist(a: AssistantSettings): Promise<void> {
  return setSetting('assistant', JSON.parse(JSON.stringify(a)) as { [key: string]: JsonValue });
}

/** A model reference the record can use: its provider has a key and lists the model. */
export function isUsable(a: AssistantSettings, ref: ModelRef | undefined): ref is ModelRef {
  return !!ref && !!a.keys[ref.provider] && !!a.models[ref.provider]?.some((m) => m.id === ref.model);
}

export function configuredProviders(a: AssistantSettings): { provider: ProviderId; models: readonly ModelChoice[] }[] {
  return PROVIDERS.filter((p) => a.keys[p.id] && (a.models[p.id]?.length ?? 0) > 0).map((p) => ({
    provider: p.id,
    models: a.models[p.id]!,
  }));
}

export function resolveModel(a: AssistantSettings | undefined, ref: ModelRef): ModelRef | null {
  if (!a || isUsable(a, ref)) return ref;
  if (isUsable(a, a.last)) return a.last;
  const first = configuredProviders(a)[0];
  return first ? { provider: first.provider, model: first.models[0]!.id } : null;
}

export function modelLabel(a: AssistantSettings | undefined, ref: ModelRef): string {
  return (
    a?.models[ref.provider]?.find((m) => m.id === ref.model)?.label ??
    ANTHROPIC_MODELS.find((m) => m.id === ref.model)?.label ??
    ref.model
  );
}

export function preselectModels(provider: ProviderId, list: readonly ModelChoice[]): ModelChoice[] {
  if (provider !== 'anthropic') return [];
  return ANTHROPIC_MODELS.filter((d) => list.some((m) => m.id === d.id)).map((d) => list.find((m) => m.id === d.id)!);
}

// ---- the Anthropic key, which the page itself sends -----------------------------------------------

let rememberedAnthropicKey: Promise<string | null> | undefined;

export function anthropicKey(): Promise<string | null> {
  rememberedAnthropicKey ??= keyStore()
    .get('anthropic-api-key')
    .catch((e: unknown) => {
      console.error('api key', e);
      return null;
    });
  return rememberedAnthropicKey;
}

/**
 * The address the Anthropic client talks to: its endpoint, or a test server (in test builds, or the
 * stand-in that an automated test of the application names; the page's policy admits no other).
 */
export function anthropicBaseUrl(): string {
  return testAnthropicBaseUrl ?? testAnthropicBase() ?? ANTHROPIC_ENDPOINT;
}
let testAnthropicBaseUrl: string | undefined;
/** Test builds only: the fake provider's address for the Anthropic transport. */
export function setTestAnthropicBaseUrl(url: string | undefined): void {
  if (import.meta.env.MODE === 'test' || import.meta.env.VITE_TEST_HOOKS === '1') testAnthropicBaseUrl = url;
}

async function listAnthropicModels(key: string, signal?: AbortSignal): Promise<ModelChoice[]> {
  const { default: Anthropic } = await import('@anthropic-ai/sdk');
  const client = new Anthropic({ apiKey: key, baseURL: anthropicBaseUrl(), dangerouslyAllowBrowser: true, maxRetries: 0, timeout: 15_000 });
  const list: ModelChoice[] = [];
  for await (const m of client.models.list({ limit: 1000 }, { signal: signal ?? null })) {
    list.push({ id: m.id, label: m.display_name || m.id });
  }
  return list;
}

async function anthropicCheck(e: unknown): Promise<VerifyCheck> {
  const { default: Anthropic } = await import('@anthropic-ai/sdk');
  if (e instanceof Anthropic.AuthenticationError || e instanceof Anthropic.PermissionDeniedError) return 'rejected';
  if (e instanceof Anthropic.APIConnectionError) return 'offline';
  return 'error';
}

// ---- verification ---------------------------------------------------------------------------------

async function probe(request: RequestFunction, verifyPath: '/models' | '/key', signal?: AbortSignal): Promise<{ check: VerifyCheck; body?: string }> {
  try {
    const first = await request({ method: 'GET', path: verifyPath }, signal);
    const body = await readBody(first.body);
    if (first.status >= 200 && first.status < 300) return { check: 'ok', ...(verifyPath === '/models' ? { body } : {}) };
    if (first.status === 401 || first.status === 403) return { check: 'rejected' };
    if (first.status === 404 || first.status === 405) {
      const chat = await request({ method: 'POST', path: '/chat/completions', body: '{}' }, signal);
      await readBody(chat.body);
      if (chat.status === 401 || chat.status === 403) return { check: 'rejected' };
      if (chat.status < 500 && chat.status !== 429) return { check: 'ok' };
      return { check: 'error' };
    }
    console.error(`key check: HTTP ${first.status}`, body.slice(0, 300));
    return { check: 'error' };
  } catch (e) {
    if (e instanceof AssistantError && e.kind === 'offline') return { check: 'offline' };
    return { check: 'error' };
  }
}

/** Checks a key against its provider before it is saved; never throws. */
export async function verifyProviderKey(provider: ProviderId, key: string, baseUrl: string | undefined, signal?: AbortSignal): Promise<VerifyResult> {
  const row = providerById(provider);
  if (!row) return { check: 'error', list: null };
  if (provider === 'anthropic') {
    try {
      return { check: 'ok', baseUrl: ANTHROPIC_ENDPOINT, list: await listAnthropicModels(key, signal) };
    } catch (e) {
      return { check: await anthropicCheck(e).catch(() => 'error' as const), list: null };
    }
  }
  const candidates = provider === 'custom' ? [checkCustomBaseUrl(baseUrl ?? '').url].filter((u): u is string => u !== null) : row.endpoints;
  const seen = new Set<VerifyCheck>();
  for (const candidate of candidates) {
    const request = proxyRequest(provider, hostOf(candidate), { key, baseUrl: candidate });
    const result = await probe(request, row.verify, signal);
    seen.add(result.check);
    if (result.check !== 'ok') continue;
    let list = result.body !== undefined ? parseModelList(result.body, row) : null;
    if (list === null) {
      try {
        const answer = await request({ method: 'GET', path: '/models' }, signal);
        const body = await readBody(answer.body);
        list = answer.status >= 200 && answer.status < 300 ? parseModelList(body, row) : null;
      } catch {
        list = null;
      }
    }
    return { check: 'ok', baseUrl: candidate, list };
  }
  return { check: seen.has('rejected') ? 'rejected' : seen.has('error') ? 'error' : 'offline', list: null };
}

/** The model list of a provider whose key is saved; null on any failure. */
export async function listProviderModels(provider: ProviderId, signal?: AbortSignal): Promise<ModelChoice[] | null> {
  const row = providerById(provider);
  if (!row) return null;
  try {
    if (provider === 'anthropic') {
      const key = await anthropicKey();
      return key ? await listAnthropicModels(key, signal) : null;
    }
    const saved = assistantSettings()?.keys[provider];
    const answer = await proxyRequest(provider, hostOf(saved?.baseUrl ?? row.endpoints[0] ?? ''))({ method: 'GET', path: '/models' }, signal);
    const body = await readBody(answer.body);
    return answer.status >= 200 && answer.status < 300 ? parseModelList(body, row) : null;
  } catch {
    return null;
  }
}

// ---- saving and deleting ---------------------------------------------------------------------------

export async function saveProviderKey(provider: ProviderId, key: string, baseUrl: string, list: readonly ModelChoice[]): Promise<void> {
  if (provider === 'anthropic') {
    await keyStore().set('anthropic-api-key', key);
    rememberedAnthropicKey = Promise.resolve(key);
  } else {
    await keyStore().saveProviderKey(provider, key, baseUrl);
  }
  const a = assistantSettings() ?? EMPTY_ASSISTANT;
  const next: AssistantSettings = {
    ...a,
    keys: { ...a.keys, [provider]: { last4: key.slice(-4), baseUrl } },
    models: { ...a.models, [provider]: [...list] },
  };
  const last = isUsable(next, a.last) ? a.last : list.length > 0 ? { provider, model: list[0]!.id } : a.last;
  await persist({ ...next, ...(last ? { last } : {}) });
}

export async function setProviderModels(provider: ProviderId, list: readonly ModelChoice[]): Promise<void> {
  const a = assistantSettings();
  if (!a?.keys[provider] || list.length === 0) return;
  await persist({ ...a, models: { ...a.models, [provider]: [...list] } });
}

export async function setLastModel(provider: ProviderId, model: string): Promise<void> {
  const a = assistantSettings();
  if (!a || (a.last?.provider === provider && a.last.model === model)) return;
  await persist({ ...a, last: { provider, model } });
}

export async function setCustomBaseUrl(text: string): Promise<void> {
  await persist({ ...(assistantSettings() ?? EMPTY_ASSISTANT), customBaseUrl: text });
}

export async function deleteProviderKey(provider: ProviderId): Promise<void> {
  const row = providerById(provider);
  if (!row) return;
  await keyStore().delete(row.account);
  if (provider === 'anthropic') rememberedAnthropicKey = Promise.resolve(null);
  const a = assistantSettings() ?? EMPTY_ASSISTANT;
  const keys = { ...a.keys };
  const models = { ...a.models };
  delete keys[provider];
  delete models[provider];
  const { last: oldLast, ...rest } = a;
  let last = oldLast;
  if (oldLast?.provider === provider) {
    const next = configuredProviders({ keys, models })[0];
    last = next ? { provider: next.provider, model: next.models[0]!.id } : undefined;
  }
  await persist({ ...rest, keys, models, ...(last ? { last } : {}) });
}

let ensuring: Promise<AssistantSettings> | undefined;

/** The record; on first use with an Anthropic key saved before the record existed, one is made. */
export function ensureAssistantSettings(): Promise<AssistantSettings> {
  const existing = assistantSettings();
  if (existing) return Promise.resolve(existing);
  ensuring ??= (async () => {
    try {
      let key: string | null = null;
      try {
        key = await keyStore().get('anthropic-api-key');
      } catch (e) {
        console.error('api key', e);
      }
      if (!key) return EMPTY_ASSISTANT;
      const record: AssistantSettings = {
        keys: { anthropic: { last4: key.slice(-4), baseUrl: ANTHROPIC_ENDPOINT } },
        models: { anthropic: ANTHROPIC_MODELS },
        last: { provider: 'anthropic', model: DEFAULT_ANTHROPIC_MODEL },
      };
      await persist(record);
      return record;
    } finally {
      ensuring = undefined;
    }
  })();
  return ensuring;
}
