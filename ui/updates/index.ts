// Updates and the support prompt as the rest of the page uses them: the two stores to read (the
// settings page's update and support rows read the same state as the cards), the operations bound
// to this page's backends, and the two corner cards.

import { supportBackend, updateBackend } from './backends';
import { dismissSupport, openSupport, supportNoticeStore, watchSupportNotice } from './supportNotice';
import { checkForUpdate, installUpdate, runStartupUpdateCheck, updateStore } from './updateStore';

export type { SupportStatus, UpdateCheck, UpdateProgress } from './backends';
export type { SupportNoticeState } from './supportNotice';
export type { UpdatePhase, UpdateState } from './updateStore';
export { progressFraction, dismissUpdateNotice } from './updateStore';
export { SupportPrompt, UpdateBanner } from './UpdateCards';
export { AboutSettings } from './AboutSettings';
export { supportNoticeStore, updateStore };

/** The operations of this page, on the native commands or, in a plain browser, their imitations. */
export const updates = {
  /** Whether this build has an update server, as far as the start-up check learnt. */
  configured: (): boolean => updateStore.getState().configured,
  /** The settings page's "Check for updates" (`userInitiated` true: a failure shows as "checkFailed"). */
  checkForUpdate: (userInitiated = true): Promise<void> => checkForUpdate(updateBackend, userInitiated),
  installUpdate: (): Promise<void> => installUpdate(updateBackend),
  /** Called by the boot once the settings are loaded. */
  runStartupUpdateCheck: (now?: number): Promise<void> => runStartupUpdateCheck(updateBackend, now),
} as const;

export const support = {
  /** Whether this build has a support page. */
  configured: (): boolean => supportNoticeStore.getState().configured,
  /** The settings page's support row; a failure shows a toast. Answers whether the page opened. */
  open: (): Promise<boolean> => openSupport(supportBackend),
  dismiss: (): Promise<void> => dismissSupport(supportBackend),
  /** Called once by the boot; the answer undoes it. */
  watch: (startupDone: Promise<unknown>): (() => void) => watchSupportNotice(supportBackend, startupDone),
} as const;

/** The settings page's update row: the state to show and the check the user asks for. */
export const updateRowSource = {
  store: updateStore,
  check: (): void => void updates.checkForUpdate(true),
} as const;

/** The settings page's support row. */
export const supportRowSource = {
  store: supportNoticeStore,
  open: (): void => void support.open(),
} as const;
