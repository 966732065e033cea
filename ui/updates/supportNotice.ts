// Whether the support prompt shows in this launch. It shows at most once, only when it was already
// due when the application started, only after the start-up update check has ended, and never in a
// launch in which the update banner was wanted: the two never compete for the user's attention.

import { createStore } from 'zustand/vanilla';
import { translate } from '../editor/messages/messages';
import { showToast } from '../editor/overlays';
import { setNoticeUp } from '../platform/notices';
import type { SupportBackend, SupportStatus } from './backends';
import { updateStore, type UpdateState } from './updateStore';

export interface SupportNoticeState {
  readonly configured: boolean;
  readonly due: boolean;
  /** The "due" of the first status of this launch. */
  readonly dueAtLaunch: boolean;
  /** The boot has finished and no update check is running. */
  readonly ready: boolean;
  /** The update banner was wanted at some time in this launch. */
  readonly updateShown: boolean;
  /** The user closed or used the prompt in this launch. */
  readonly closed: boolean;
}

export const INITIAL_SUPPORT_STATE: SupportNoticeState = {
  configured: false,
  due: false,
  dueAtLaunch: false,
  ready: false,
  updateShown: false,
  closed: false,
};

export const supportNoticeStore = createStore<SupportNoticeState>()(() => INITIAL_SUPPORT_STATE);
// The shell reads whether the prompt is up (it adds the presentation rule itself).
supportNoticeStore.subscribe((s) => setNoticeUp('supportPrompt', supportPromptShows(s, false)));

const set = (patch: Partial<SupportNoticeState>): void => supportNoticeStore.setState(patch);
const store = (status: SupportStatus): void => set({ configured: status.configured, due: status.due });

/** Whether the prompt shows, given the state and whether a presentation runs. */
export function supportPromptShows(s: SupportNoticeState, presenting: boolean): boolean {
  return s.configured && s.ready && s.dueAtLaunch && s.due && !s.updateShown && !s.closed && !presenting;
}

/** Called once by the boot with a promise that settles when the boot (and its update check) ended. */
export function watchSupportNotice(backend: SupportBackend, startupDone: Promise<unknown>): () => void {
  let active = true;
  let bootDone = false;
  const settle = (): void => {
    const s = supportNoticeStore.getState();
    if (active && bootDone && !s.ready && updateStore.getState().phase !== 'checking') set({ ready: true });
  };
  const noteBanner = (u: UpdateState): void => {
    if (u.notice && !supportNoticeStore.getState().updateShown) set({ updateShown: true });
    settle();
  };
  noteBanner(updateStore.getState());
  const stopUpdates = updateStore.subscribe(noteBanner);

  const ask = (): Promise<SupportStatus | null> =>
    backend.supportStatus().then(
      (status) => status,
      (e: unknown) => {
        console.error('[support] supportStatus failed', e);
        return null;
      },
    );
  const refresh = (): void => {
    void ask().then((status) => {
      if (active && status) store(status);
    });
  };
  window.addEventListener('focus', refresh);
  void ask().then((status) => {
    if (!active || !status) return;
    store(status);
    set({ dueAtLaunch: status.due });
  });
  void startupDone.then(
    () => undefined,
    () => undefined,
  ).then(() => {
    bootDone = true;
    settle();
  });
  return () => {
    active = false;
    stopUpdates();
    window.removeEventListener('focus', refresh);
  };
}

/** Opens the support page; a failure is logged and shown as a toast. Answers whether it opened. */
export async function openSupport(backend: SupportBackend): Promise<boolean> {
  try {
    await backend.supportOpen();
    return true;
  } catch (e) {
    console.error('[support] supportOpen failed', e);
    showToast({ message: translate('support.openFailed') });
    return false;
  }
}

/** Closes the prompt for this launch at once and records the dismissal for every later one. */
export async function dismissSupport(backend: SupportBackend): Promise<void> {
  set({ due: false, closed: true });
  try {
    store(await backend.supportDismiss());
  } catch (e) {
    console.error('[support] supportDismiss failed', e);
  }
}
