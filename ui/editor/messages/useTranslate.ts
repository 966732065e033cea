// The components' view of the messages: a lookup bound to the current locale that re-renders
// its component when the locale changes.

import { useCallback } from 'react';
import { useStore } from 'zustand';
import { localeStore } from './locale';
import { messageText, type MessageKey, type MessageParams } from './messages';

export type Translate = <K extends MessageKey>(key: K, params?: MessageParams<K>) => string;

export function useTranslate(): Translate {
  const locale = useStore(localeStore, (state) => state.locale);
  return useCallback<Translate>((key, params) => messageText(locale, key, params), [locale]);
}
