// Looking up interface texts by key in the current locale, with {name} placeholders, the
// singular/plural choice and the translation of stored undo labels.

import { en, type MessageKey, type MessageTable } from './en';
import { formatMessage, type ParamValue } from './format';
import { currentLocale, type Locale } from './locale';
import { zhHans } from './zhHans';

export type { MessageKey, MessageTable, ParamValue };
export { formatMessage };

/** The placeholder names of a text: "Moved “{title}” to {place}" → "title" | "place". */
export type PlaceholderNames<S extends string> = S extends `${string}{${infer Name}}${infer Rest}`
  ? Name | PlaceholderNames<Rest>
  : never;

/** Parameters a key's text can use; any of them may be left out (its placeholder then stays). */
export type MessageParams<K extends MessageKey> = {
  readonly [P in PlaceholderNames<(typeof en)[K]>]?: ParamValue;
};

export const MESSAGE_TABLES: Readonly<Record<Locale, MessageTable>> = { en, 'zh-Hans': zhHans };

export function isMessageKey(key: string): key is MessageKey {
  return Object.hasOwn(en, key);
}

/** The text of a key in a locale; the English text when the locale lacks it, else the key itself. */
export function messageText<K extends MessageKey>(locale: Locale, key: K, params?: MessageParams<K>): string {
  const text = textIn(MESSAGE_TABLES[locale], key) ?? textIn(en, key) ?? key;
  return formatMessage(text, params as Readonly<Record<string, ParamValue>> | undefined);
}

/** `messageText` in the current locale, read at call time; for code outside components. */
export function translate<K extends MessageKey>(key: K, params?: MessageParams<K>): string {
  return messageText(currentLocale(), key, params);
}

/** The singular key's text when n is 1, else the plural key's, each given n. */
export function countText(n: number, singular: MessageKey, plural: MessageKey): string {
  return messageText(currentLocale(), n === 1 ? singular : plural, { n } as MessageParams<MessageKey>);
}

/**
 * Commands store undo labels as the English "hist." texts; they are translated only when shown.
 * "Priority 2" is stored with its digit filled in; any other label (the assistant's) shows as stored.
 */
export function historyLabelText(label: string): string {
  const key = historyKeys().get(label);
  if (key) return translate(key);
  const priority = /^Priority ([123])$/.exec(label);
  if (priority) return translate('hist.priorityN', { n: priority[1] ?? '' });
  return label;
}

let historyKeyMap: Map<string, MessageKey> | undefined;

function historyKeys(): Map<string, MessageKey> {
  if (!historyKeyMap) {
    historyKeyMap = new Map();
    for (const [key, text] of Object.entries(en) as [MessageKey, string][]) {
      if (key.startsWith('hist.')) historyKeyMap.set(text, key);
    }
  }
  return historyKeyMap;
}

function textIn(table: Readonly<Record<string, string>>, key: string): string | undefined {
  return Object.hasOwn(table, key) ? table[key] : undefined;
}
