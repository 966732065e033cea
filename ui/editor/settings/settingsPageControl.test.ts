import { afterEach, describe, expect, test } from 'vitest';
import { createViewStore } from '../map/viewStore';
import { handleKeyInLayers, pushKeyLayer } from '../overlays/keyLayers';
import { closeSettings, installSettingsPage, openSettings, settingsPageKey, toggleSettings } from './settingsPageControl';

afterEach(() => document.body.replaceChildren());

const nextFrame = () => new Promise((r) => requestAnimationFrame(() => r(undefined)));

function key(init: KeyboardEventInit & { code?: string }): KeyboardEvent {
  return new KeyboardEvent('keydown', { cancelable: true, ...init });
}

describe('the settings page key handler', () => {
  // [name, event, consumed, prevented]
  test.each([
    ['Ctrl+Z undoes nothing', { key: 'z', code: 'KeyZ', ctrlKey: true }, true, false],
    ['a letter stays with the focused field', { key: 'a', code: 'KeyA' }, true, false],
    ['Delete reaches no editing action', { key: 'Delete', code: 'Delete' }, true, false],
    ['Ctrl+, goes on to close the page', { key: ',', code: 'Comma', ctrlKey: true }, false, false],
    ['Ctrl+N goes on to make a map', { key: 'n', code: 'KeyN', ctrlKey: true }, false, false],
    ['Ctrl+S goes on to save', { key: 's', code: 'KeyS', ctrlKey: true }, false, false],
  ])('%s', (_name, init, consumed, prevented) => {
    const view = createViewStore({ page: 'settings' });
    const event = key(init);
    expect(settingsPageKey(event, view, false)).toBe(consumed);
    expect(event.defaultPrevented).toBe(prevented);
    expect(view.getState().page).toBe('settings');
  });

  test('Escape closes the page; while composing it is left to the input method', () => {
    const view = createViewStore({ page: 'settings' });
    const composing = key({ key: 'Escape', isComposing: true });
    expect(settingsPageKey(composing, view, false)).toBe(true);
    expect(view.getState().page).toBe('settings');
    const escape = key({ key: 'Escape' });
    expect(settingsPageKey(escape, view, false)).toBe(true);
    expect(escape.defaultPrevented).toBe(true);
    expect(view.getState().page).toBe('doc');
  });

  test('does nothing while the document shows, and comes after the handlers of open surfaces', () => {
    const view = createViewStore({ page: 'doc' });
    expect(settingsPageKey(key({ key: 'a', code: 'KeyA' }), view, false)).toBe(false);
    view.getState().set({ page: 'settings' });
    const stop = installSettingsPage(view);
    const seen: string[] = [];
    const removeDialog = pushKeyLayer((e) => (seen.push(e.key), true));
    handleKeyInLayers(key({ key: 'Escape' }));
    expect(seen).toEqual(['Escape']);
    expect(view.getState().page).toBe('settings');
    removeDialog();
    handleKeyInLayers(key({ key: 'Escape' }));
    expect(view.getState().page).toBe('doc');
    stop();
  });
});

describe('opening and closing', () => {
  test('opening is refused during a presentation; toggling opens and closes', () => {
    const view = createViewStore({ presenting: true });
    openSettings(view);
    expect(view.getState().page).toBe('doc');
    view.getState().set({ presenting: false });
    toggleSettings(view);
    expect(view.getState().page).toBe('settings');
    toggleSettings(view);
    expect(view.getState().page).toBe('doc');
  });

  test('the focus goes back to the element that had it, else to the map', async () => {
    const map = Object.assign(document.createElement('div'), { className: 'qv-map', tabIndex: 0 });
    const field = document.createElement('input');
    document.body.append(map, field);
    const view = createViewStore();

    field.focus();
    openSettings(view);
    map.focus();
    closeSettings(view);
    await nextFrame();
    expect(document.activeElement).toBe(field);

    openSettings(view);
    field.remove();
    closeSettings(view);
    await nextFrame();
    expect(document.activeElement).toBe(map);
  });
});
