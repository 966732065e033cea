// The page's update state and the operations the banner, the settings page and the boot run on it:
// the automatic check at most once a day, a check on request, the download and install with their
// progress, and the reopen afterwards. No operation throws: failures are logged and show only as the
// phase the banner and the settings page read.

import { createStore } from 'zustand/vanilla';
import { checkUpdatesOf, currentSettings, type Settings } from '../editor/settings/settings';
import { setNoticeUp } from '../platform/notices';
import type { UpdateBackend, UpdateProgress } from './backends';

export type UpdatePhase =
  | 'idle'
  | 'checking'
  | 'available'
  | 'upToDate'
  | 'checkFailed'
  | 'downloading'
  | 'downloadFailed'
  | 'installed';

export interface UpdateState {
  /** Whether this build has an update server (the answer of `update_status`). */
  readonly configured: boolean;
  readonly phase: UpdatePhase;
  /** The version the last successful check found. */
  readonly version: string | null;
  readonly progress: UpdateProgress | null;
  /** Whether the banner is wanted. */
  readonly notice: boolean;
  readonly reopenFailed: boolean;
}

export const INITIAL_UPDATE_STATE: UpdateState = {
  configured: false,
  phase: 'idle',
  version: null,
  progress: null,
  notice: false,
  reopenFailed: false,
};

export const updateStore = createStore<UpdateState>()(() => INITIAL_UPDATE_STATE);
// The shell makes room for the banner (and shows its slot) while an update notice is up.
updateStore.subscribe((s) => setNoticeUp('updateNotice', s.configured && s.notice));

/** The automatic check runs at most once in this time. */
export const CHECK_INTERVAL_MS = 86_400_000;

const set = (patch: Partial<UpdateState>): void => updateStore.setState(patch);
const state = (): UpdateState => updateStore.getState();

/**
 * Whether the automatic check should run now: checks are not switched off, and the last one is
 * unknown, a day or more ago, or in the future (the clock was set back).
 */
export function automaticCheckDue(settings: Settings, now: number): boolean {
  if (!checkUpdatesOf(settings)) return false;
  const at = settings.updateCheckedAt;
  return at === undefined || at > now || now - at >= CHECK_INTERVAL_MS;
}

/** The download's share done, 0 … 1, or null when its length is unknown. */
export function progressFraction(progress: UpdateProgress | null): number | null {
  if (!progress || progress.total === null || !(progress.total > 0)) return null;
  return Math.min(1, Math.max(0, progress.done / progress.total));
}

/** Run by the boot once the settings are loaded; the boot's support prompt waits for it to end. */
export async function runStartupUpdateCheck(backend: UpdateBackend, now: number = Date.now()): Promise<void> {
  let configured = false;
  try {
    configured = (await backend.updateStatus()).configured;
  } catch (e) {
    console.error('[updater] updateStatus failed', e);
  }
  set({ configured });
  if (!configured || !automaticCheckDue(currentSettings(), now)) return;
  // Kept before the check, so a check that fails or hangs still counts for the next day.
  try {
    await backend.settingsSet({ updateCheckedAt: now });
  } catch (e) {
    console.error('[updater] could not keep the check time', e);
  }
  await checkForUpdate(backend, false);
}

export async function checkForUpdate(backend: UpdateBackend, userInitiated: boolean): Promise<void> {
  const { configured, phase } = state();
  if (!configured || phase === 'checking' || phase === 'downloading' || phase === 'installed') return;
  set({ phase: 'checking' });
  try {
    const found = await backend.updateCheck();
    if (found.available && found.version !== null) {
      set({ phase: 'available', version: found.version, notice: true, progress: null });
    } else {
      set({ phase: 'upToDate', version: null, notice: false });
    }
  } catch (e) {
    console.error('[updater] check failed', e);
    // An automatic check fails silently: the page looks as it did before.
    set({ phase: userInitiated ? 'checkFailed' : phase });
  }
}

export async function installUpdate(backend: UpdateBackend): Promise<void> {
  const { configured, version, phase } = state();
  if (!configured || version === null || (phase !== 'available' && phase !== 'downloadFailed')) return;
  set({ phase: 'downloading', progress: { done: 0, total: null } });
  const stop = backend.onUpdateProgress((progress) => {
    if (state().phase === 'downloading') set({ progress });
  });
  try {
    const installed = await backend.updateInstall();
    set({ phase: 'installed', version: installed.version, progress: null });
  } catch (e) {
    console.error('[updater] download or install failed', e);
    set({ phase: 'downloadFailed', progress: null });
  } finally {
    stop();
  }
}

export function dismissUpdateNotice(): void {
  set({ notice: false });
}

/** `relaunch` saves the open map and asks for a new instance; a cancel by the user is no failure. */
export async function reopenAfterUpdate(relaunch: () => Promise<void>): Promise<void> {
  if (state().phase !== 'installed') return;
  set({ reopenFailed: false });
  try {
    await relaunch();
  } catch (e) {
    console.error('[updater] relaunch failed', e);
    set({ reopenFailed: true });
  }
}
