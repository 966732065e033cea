import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { readAppearance } from '../theme/appearance';
import {
  applyLocalePreference,
  currentLocale,
  initLocale,
  isLocalePinned,
  localeOfLanguage,
  resolveLocale,
  setLocale,
  subscribeLocale,
  systemLocale,
  type Locale,
} from './locale';
import { translate } from './messages';

function setSystemLanguage(tag: string | undefined): void {
  Object.defineProperty(navigator, 'language', { configurable: true, get: () => tag });
}

beforeEach(() => {
  localStorage.clear();
  setSystemLanguage('en-US');
  initLocale('');
});

afterEach(() => {
  Reflect.deleteProperty(navigator, 'language');
});

describe('system language rule', () => {
  test.each<[string | undefined, Locale]>([
    ['zh', 'zh-Hans'],
    ['zh-CN', 'zh-Hans'],
    ['zh-TW', 'zh-Hans'],
    ['zh_Hant', 'zh-Hans'],
    ['ZH', 'zh-Hans'],
    ['zh.utf8', 'zh-Hans'],
    ['zhx', 'en'],
    ['zh1', 'en'],
    ['fr-FR', 'en'],
    ['', 'en'],
    [undefined, 'en'],
  ])('%s gives %s', (tag, locale) => {
    expect(localeOfLanguage(tag)).toBe(locale);
    setSystemLanguage(tag);
    expect(systemLocale()).toBe(locale);
  });
});

describe('resolveLocale', () => {
  test('a preference gives itself; "system" or none follows the system language', () => {
    setSystemLanguage('zh-TW');
    expect(resolveLocale('system')).toBe('zh-Hans');
    expect(resolveLocale()).toBe('zh-Hans');
    expect(resolveLocale('en')).toBe('en');
    setSystemLanguage('fr-FR');
    expect(resolveLocale('system')).toBe('en');
    expect(resolveLocale('zh-Hans')).toBe('zh-Hans');
  });

  test.each<[string | null, 'system' | 'en' | 'zh-Hans' | null, string, Locale]>([
    ['zh', 'en', 'en-US', 'zh-Hans'],
    ['fr', 'zh-Hans', 'zh-CN', 'en'],
    ['', 'zh-Hans', 'en-US', 'zh-Hans'],
    [null, 'system', 'zh-CN', 'zh-Hans'],
    [null, null, 'de', 'en'],
  ])('page %j, choice %j, system %s → %s', (param, choice, system, locale) => {
    expect(resolveLocale({ param, choice, system })).toBe(locale);
  });
});

describe('starting locale and preference changes', () => {
  test('with nothing stored the page starts in the system language and sets the document language', () => {
    setSystemLanguage('zh-CN');
    expect(initLocale('')).toBe('zh-Hans');
    expect(document.documentElement.lang).toBe('zh-Hans');
    expect(translate('common.cancel')).toBe('取消');
  });

  test('the older stored language is read when the appearance copy is missing', () => {
    localStorage.setItem('qv:locale', 'zh-Hans');
    expect(initLocale('')).toBe('zh-Hans');
    localStorage.setItem('qv:locale', 'klingon');
    expect(initLocale('')).toBe('en');
  });

  test('"lang" pins the page: settings changes do not switch it, the user\'s own pick does', () => {
    expect(initLocale('?lang=zh')).toBe('zh-Hans');
    expect(isLocalePinned()).toBe(true);
    applyLocalePreference('en');
    expect(currentLocale()).toBe('zh-Hans');
    expect(readAppearance().locale).toBe('en');
    applyLocalePreference('en', { user: true });
    expect(isLocalePinned()).toBe(false);
    expect(currentLocale()).toBe('en');
    applyLocalePreference('zh-Hans');
    expect(currentLocale()).toBe('zh-Hans');
  });

  test('an empty "lang" still pins, starting from the stored preference', () => {
    localStorage.setItem('qv:appearance', JSON.stringify({ locale: 'zh-Hans' }));
    expect(initLocale('?lang=')).toBe('zh-Hans');
    applyLocalePreference('en');
    expect(currentLocale()).toBe('zh-Hans');
  });

  test('subscribers hear only real changes', () => {
    const heard: Locale[] = [];
    const stop = subscribeLocale((locale) => heard.push(locale));
    setLocale('zh-Hans');
    setLocale('zh-Hans');
    setLocale('en');
    stop();
    setLocale('zh-Hans');
    expect(heard).toEqual(['zh-Hans', 'en']);
  });
});
