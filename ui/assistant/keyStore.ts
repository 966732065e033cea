// Where provider keys go. In the desktop application only the native key store is used — the
// keyring, which the page can read back only for Anthropic; no key ever reaches page storage. The
// browser storage below exists for development in a plain browser and is unreachable otherwise.
import { invoke, isDesktop } from '../platform/ipc';
import type { ProviderId } from './providers';

export interface KeyStoreAdapter {
  get(account: string): Promise<string | null>;
  set(account: string, value: string): Promise<void>;
  delete(account: string): Promise<void>;
  /** Stores a proxied provider's key with the base URL it was verified against. */
  saveProviderKey(provider: ProviderId, key: string, baseUrl: string): Promise<void>;
}

const desktopKeyStore: KeyStoreAdapter = {
  get: (account) => invoke<string | null>('secret_get', { user: account }),
  set: (account, value) => invoke<null>('secret_set', { user: account, value }).then(() => undefined),
  delete: (account) => invoke<null>('secret_delete', { user: account }).then(() => undefined),
  saveProviderKey: (provider, key, baseUrl) => invoke<null>('ai_key_save', { provider, key, baseUrl }).then(() => undefined),
};

/** The browser-storage name of a provider's key: "qv:secret:" and the provider id. */
const storageName = (provider: string) => `qv:secret:${provider}`;
const browserKey = (account: string) => storageName(account.replace(/-api-key$/, ''));

function browserKeyStore(storage: Storage): KeyStoreAdapter {
  return {
    get: async (account) => storage.getItem(browserKey(account)),
    set: async (account, value) => storage.setItem(browserKey(account), value),
    delete: async (account) => storage.removeItem(browserKey(account)),
    saveProviderKey: async (provider, key, baseUrl) => storage.setItem(storageName(provider), JSON.stringify({ key, baseUrl })),
  };
}

/** The plain browser's stored key of a proxied provider; never consulted in the desktop application. */
export function browserStoredKey(provider: ProviderId): { key: string; baseUrl: string } | undefined {
  if (isDesktop || typeof localStorage === 'undefined') return undefined;
  try {
    const v = JSON.parse(localStorage.getItem(storageName(provider)) ?? 'null') as unknown;
    if (v && typeof v === 'object' && typeof (v as { key?: unknown }).key === 'string' && typeof (v as { baseUrl?: unknown }).baseUrl === 'string') {
      return v as { key: string; baseUrl: string };
    }
  } catch {
    /* nothing usable stored */
  }
  return undefined;
}

export function keyStore(): KeyStoreAdapter {
  return isDesktop ? desktopKeyStore : browserKeyStore(localStorage);
}
