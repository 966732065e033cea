import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { createStore } from 'zustand/vanilla';
import { currentLocale, initLocale } from '../messages/locale';
import { applyTheme, DEFAULT_APPEARANCE, readAppearance, writeAppearance, type Appearance } from './appearance';
import { startAppearanceSync, type AppearanceSource } from './appearanceSync';
import { motionSettings, setReducedMotionOverride } from './motion';

interface HappyDomWindow {
  happyDOM: { settings: { device: { prefersReducedMotion: string } } };
}
const device = (window as unknown as HappyDomWindow).happyDOM.settings.device;
const root = document.documentElement;

function setSystemLanguage(tag: string): void {
  Object.defineProperty(navigator, 'language', { configurable: true, get: () => tag });
}

beforeEach(() => {
  localStorage.clear();
  root.removeAttribute('data-theme');
  device.prefersReducedMotion = 'no-preference';
  setReducedMotionOverride(null);
  setSystemLanguage('en-US');
  initLocale('');
});

afterEach(() => {
  Reflect.deleteProperty(navigator, 'language');
});

describe('appearance copy', () => {
  test.each<[string, Record<string, string>, Appearance]>([
    ['nothing stored', {}, DEFAULT_APPEARANCE],
    [
      'a full record',
      { 'qv:appearance': '{"theme":"dark","locale":"zh-Hans","reducedMotion":"on"}' },
      { theme: 'dark', locale: 'zh-Hans', reducedMotion: 'on' },
    ],
    [
      'unknown texts and wrong types',
      { 'qv:appearance': '{"theme":"sepia","locale":5,"reducedMotion":"off"}' },
      { theme: 'system', locale: 'system', reducedMotion: 'off' },
    ],
    ['not an object', { 'qv:appearance': '"dark"' }, DEFAULT_APPEARANCE],
    ['null', { 'qv:appearance': 'null' }, DEFAULT_APPEARANCE],
    ['unparsable text', { 'qv:appearance': '{theme', 'qv:locale': 'zh-Hans' }, DEFAULT_APPEARANCE],
    ['prototype keys only', { 'qv:appearance': '{"__proto__":{"theme":"dark"}}' }, DEFAULT_APPEARANCE],
    ['only the older language key', { 'qv:locale': 'zh-Hans' }, { ...DEFAULT_APPEARANCE, locale: 'zh-Hans' }],
    ['an unknown older language', { 'qv:locale': 'fr' }, DEFAULT_APPEARANCE],
    [
      'the copy wins over the older key',
      { 'qv:appearance': '{"theme":"light"}', 'qv:locale': 'zh-Hans' },
      { ...DEFAULT_APPEARANCE, theme: 'light' },
    ],
  ])('%s', (_name, stored, expected) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    expect(readAppearance()).toEqual(expected);
  });

  test('writing merges into the stored copy and never writes the older key', () => {
    localStorage.setItem('qv:locale', 'zh-Hans');
    writeAppearance({ theme: 'dark' });
    writeAppearance({ reducedMotion: 'on', locale: undefined });
    expect(JSON.parse(localStorage.getItem('qv:appearance') ?? '')).toEqual({
      theme: 'dark',
      locale: 'zh-Hans',
      reducedMotion: 'on',
    });
    expect(localStorage.getItem('qv:locale')).toBe('zh-Hans');
  });

  test('storage that refuses access gives the defaults and skips writes', () => {
    const original = Object.getOwnPropertyDescriptor(globalThis, 'localStorage');
    Object.defineProperty(globalThis, 'localStorage', {
      configurable: true,
      get: () => {
        throw new Error('denied');
      },
    });
    try {
      expect(readAppearance()).toEqual(DEFAULT_APPEARANCE);
      expect(() => writeAppearance({ theme: 'dark' })).not.toThrow();
    } finally {
      if (original) Object.defineProperty(globalThis, 'localStorage', original);
    }
  });
});

describe('theme', () => {
  test('"system" removes the attribute; light and dark fix it', () => {
    applyTheme('dark');
    expect(root.getAttribute('data-theme')).toBe('dark');
    applyTheme('light');
    expect(root.getAttribute('data-theme')).toBe('light');
    applyTheme('system');
    expect(root.hasAttribute('data-theme')).toBe(false);
  });
});

describe('motion', () => {
  test('the override beats the system preference; none follows it', () => {
    device.prefersReducedMotion = 'reduce';
    setReducedMotionOverride(false);
    expect(motionSettings()).toEqual({ reduced: false, duration: 240 });
    expect(root.hasAttribute('data-reduced-motion')).toBe(false);
    setReducedMotionOverride(null);
    expect(motionSettings()).toEqual({ reduced: true, duration: 0 });
    expect(root.hasAttribute('data-reduced-motion')).toBe(true);
    device.prefersReducedMotion = 'no-preference';
    setReducedMotionOverride(true);
    expect(motionSettings().reduced).toBe(true);
  });
});

describe('synchroniser', () => {
  const settingsStore = (settings: Appearance) => createStore<AppearanceSource>()(() => ({ settings }));

  test('applies the settings at start and on every change, and follows the system language', () => {
    const store = settingsStore({ theme: 'dark', locale: 'system', reducedMotion: 'on' });
    const stop = startAppearanceSync(store);
    try {
      expect(startAppearanceSync(store)).toBe(stop);
      expect(root.getAttribute('data-theme')).toBe('dark');
      expect(motionSettings().reduced).toBe(true);
      expect(currentLocale()).toBe('en');

      store.setState({ settings: { theme: 'system', locale: 'zh-Hans', reducedMotion: 'off' } });
      expect(root.hasAttribute('data-theme')).toBe(false);
      expect(motionSettings().reduced).toBe(false);
      expect(currentLocale()).toBe('zh-Hans');
      expect(readAppearance().locale).toBe('zh-Hans');

      store.setState({ settings: { theme: 'system', locale: 'system', reducedMotion: 'off' } });
      expect(currentLocale()).toBe('en');
      setSystemLanguage('zh-TW');
      window.dispatchEvent(new Event('languagechange'));
      expect(currentLocale()).toBe('zh-Hans');
    } finally {
      stop();
    }
    setSystemLanguage('en-US');
    window.dispatchEvent(new Event('languagechange'));
    expect(currentLocale()).toBe('zh-Hans');
  });

  test('a language pinned by the page address stays until the user picks one', () => {
    initLocale('?lang=zh-CN');
    const stop = startAppearanceSync(settingsStore({ theme: 'system', locale: 'en', reducedMotion: 'system' }));
    try {
      expect(currentLocale()).toBe('zh-Hans');
    } finally {
      stop();
    }
  });
});

describe('stylesheet', () => {
  const css = readFileSync(join(dirname(fileURLToPath(import.meta.url)), 'theme.css'), 'utf8');

  test('every custom property used without a fallback is declared', () => {
    const declared = new Set([...css.matchAll(/(--[\w-]+)\s*:/g)].map((m) => m[1]));
    const used = [...css.matchAll(/var\((--[\w-]+)\s*\)/g)].map((m) => m[1]);
    expect(used.filter((name) => !declared.has(name))).toEqual([]);
  });

  test('each colour token has a light and a dark value', () => {
    const colours = ['--paper', '--canvas', '--tile', '--line', '--ink', '--graphite', '--ink-muted', '--ink-ghost',
      '--on-ink', '--signal', '--signal-soft', '--on-signal', '--focus'];
    for (const token of colours) expect(css, token).toMatch(new RegExp(`${token}: light-dark\\(#[0-9a-f]+, #[0-9a-f]+\\);`));
  });
});
