// Which notice cards are up: the update banner and the support prompt say so here when they show
// or go, and the shell (the notices area, the settings page's extra bottom room) reads it.
import { createStore } from 'zustand/vanilla';

export interface NoticeFlags {
  /** Updates are configured and an update notice is present. */
  readonly updateNotice: boolean;
  /** The support prompt shows. */
  readonly supportPrompt: boolean;
}

export const noticeStore = createStore<NoticeFlags>()(() => ({ updateNotice: false, supportPrompt: false }));

/** Marks a card as up or gone. */
export function setNoticeUp(card: keyof NoticeFlags, up: boolean): void {
  if (noticeStore.getState()[card] !== up) noticeStore.setState({ [card]: up });
}
