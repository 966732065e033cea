// The key dialog's store and pure rules: at most one dialog open, a newer request answering the
// open one with null; the host text under the key field; the rows of the models step. The dialog
// component (KeyDialog.tsx) only draws this and calls the key functions.
import { createStore } from 'zustand/vanilla';
import { messageText } from '../editor/messages/messages';
import { currentLocale, type Locale } from '../editor/messages/locale';
import { askDialog } from '../editor/overlays/dialogs';
import { assistantSettings, deleteProviderKey, type AssistantSettings } from './keys';
import { checkCustomBaseUrl, hostOf, providerById, providerName, type ModelChoice, type ProviderId } from './providers';

export interface KeyDialogRequest {
  readonly mode: 'add' | 'choose';
  readonly provider: ProviderId;
}

export interface KeyDialogState {
  readonly req: KeyDialogRequest | null;
  readonly resolve: ((answer: ProviderId | null) => void) | null;
  /** Grows with every request, so a newer dialog mounts afresh. */
  readonly seq: number;
}

export const keyDialogStore = createStore<KeyDialogState>()(() => ({ req: null, resolve: null, seq: 0 }));

export function openKeyDialog(req: KeyDialogRequest): Promise<ProviderId | null> {
  answerKeyDialog(null);
  return new Promise((resolve) => keyDialogStore.setState((s) => ({ req, resolve, seq: s.seq + 1 })));
}

/** Answers and closes the open dialog, if any. */
export function answerKeyDialog(answer: ProviderId | null): void {
  const { resolve } = keyDialogStore.getState();
  keyDialogStore.setState({ req: null, resolve: null });
  resolve?.(answer);
}

export function addKeyDialog(provider: ProviderId = assistantSettings()?.last?.provider ?? 'anthropic'): Promise<ProviderId | null> {
  return openKeyDialog({ mode: 'add', provider });
}

export function chooseModelsDialog(provider: ProviderId): Promise<ProviderId | null> {
  return openKeyDialog({ mode: 'choose', provider });
}

/** The host a key is sent to, for the line under the key field. */
export function keyHostHint(provider: ProviderId, a: AssistantSettings | undefined, typedUrl: string, locale: Locale = currentLocale()): string {
  const saved = a?.keys[provider];
  if (saved) return hostOf(saved.baseUrl);
  if (provider === 'custom') {
    const url = checkCustomBaseUrl(typedUrl.trim() !== '' ? typedUrl : (a?.customBaseUrl ?? '')).url;
    return url ? hostOf(url) : messageText(locale, 'settings.customHost');
  }
  const hosts = [...new Set((providerById(provider)?.endpoints ?? []).map(hostOf))];
  if (hosts.length <= 1) return hosts[0] ?? '';
  return `${hosts.slice(0, -1).join(messageText(locale, 'settings.hostSep'))}${messageText(locale, 'settings.hostOr')}${hosts.at(-1)!}`;
}

/** The fetched list in order, then chosen or added models it lacks; each id once. */
export function modelRows(list: readonly ModelChoice[] | null, chosen: readonly ModelChoice[], added: readonly ModelChoice[]): ModelChoice[] {
  const seen = new Set<string>();
  const out: ModelChoice[] = [];
  for (const m of [...(list ?? []), ...chosen, ...added]) {
    if (seen.has(m.id)) continue;
    seen.add(m.id);
    out.push(m);
  }
  return out;
}

export function matchesSearch(m: ModelChoice, search: string): boolean {
  const q = search.trim().toLowerCase();
  return q === '' || m.label.toLowerCase().includes(q) || m.id.toLowerCase().includes(q);
}

/** Adding a model by id: the row with that id or a new one; appended to added and chosen as needed. */
export function addModelById(
  text: string,
  rows: readonly ModelChoice[],
  added: readonly ModelChoice[],
  chosen: readonly ModelChoice[],
): { added: ModelChoice[]; chosen: ModelChoice[] } | null {
  const id = text.trim();
  if (id === '') return null;
  const existing = rows.find((m) => m.id === id);
  const model = existing ?? { id, label: id };
  return {
    added: existing ? [...added] : [...added, model],
    chosen: chosen.some((m) => m.id === id) ? [...chosen] : [...chosen, model],
  };
}

/** The key deletion question; true when the key was deleted. */
export async function askDeleteKey(provider: ProviderId, locale: Locale = currentLocale()): Promise<boolean> {
  const answer = await askDialog({
    title: messageText(locale, 'settings.deleteKeyTitle', { provider: providerName(provider, locale) }),
    message: messageText(locale, 'settings.deleteKeyText'),
    buttons: [
      { label: messageText(locale, 'common.cancel'), value: 'cancel' },
      { label: messageText(locale, 'common.delete'), value: 'delete', primary: true },
    ],
    cancelValue: 'cancel',
  });
  if (answer !== 'delete') return false;
  await deleteProviderKey(provider);
  return true;
}
