import { afterEach, describe, expect, test, vi } from 'vitest';
import { askDialogWithCheck, dialogStore } from './dialogs';
import { handleKeyInLayers, keyLayerCount, pushKeyLayer } from './keyLayers';
import { isActivatable, moveActive, prepareMenuRows, type MenuActions } from './menuItems';
import { modalCount, openModalScope } from './modalScope';
import { clampToWindow } from './placement';
import { dismissToast, runToastAction, showToast, startCountdown, TOAST_LIFETIME_MS, toastStore } from './toasts';

afterEach(() => {
  vi.useRealTimers();
  document.body.replaceChildren();
});

describe('menu placement', () => {
  const windowSize = { width: 800, height: 500 };
  const menu = { width: 232, height: 150 };
  test.each([
    ['fits where opened', 100, 100, { x: 100, y: 100 }],
    ['bottom right corner', 799, 499, { x: 800 - 8 - 232, y: 500 - 8 - 150 }],
    ['above and left of the window', -40, -10, { x: 8, y: 8 }],
    ['just inside the margin', 560, 342, { x: 560, y: 342 }],
  ])('%s', (_name, x, y, expected) => {
    expect(clampToWindow(x, y, menu, windowSize)).toEqual(expected);
  });
  test('a menu larger than the window keeps its top left at the margin', () => {
    expect(clampToWindow(300, 300, { width: 900, height: 600 }, windowSize)).toEqual({ x: 8, y: 8 });
  });
});

describe('toast countdown', () => {
  test('the pointer over it from the 1st to the 5th second: gone 5 s after it leaves', () => {
    vi.useFakeTimers();
    const ended = vi.fn();
    const countdown = startCountdown(TOAST_LIFETIME_MS, ended);
    vi.advanceTimersByTime(1000);
    countdown.pause();
    vi.advanceTimersByTime(4000);
    countdown.pause(); // a second pause changes nothing
    countdown.resume();
    vi.advanceTimersByTime(4999);
    expect(ended).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(ended).toHaveBeenCalledOnce();
    countdown.resume(); // after the end nothing restarts
    vi.advanceTimersByTime(TOAST_LIFETIME_MS);
    expect(ended).toHaveBeenCalledOnce();
  });

  test('a cancelled countdown never ends', () => {
    vi.useFakeTimers();
    const ended = vi.fn();
    startCountdown(TOAST_LIFETIME_MS, ended).cancel();
    vi.advanceTimersByTime(2 * TOAST_LIFETIME_MS);
    expect(ended).not.toHaveBeenCalled();
  });

  test('an action removes the toast before it runs; a stale id dismisses nothing', () => {
    const first = showToast({ message: 'one' });
    const seen: unknown[] = [];
    const second = showToast({ message: 'two', actions: [{ label: 'Undo', run: () => seen.push(toastStore.getState().toast) }] });
    dismissToast(first);
    const toast = toastStore.getState().toast;
    expect(toast?.id).toBe(second);
    if (!toast?.actions?.[0]) throw new Error('no action');
    runToastAction(toast, toast.actions[0]);
    expect(seen).toEqual([null]);
  });
});

describe('key layers and the modal scope', () => {
  const key = (name: string, init: KeyboardEventInit = {}) => new KeyboardEvent('keydown', { key: name, cancelable: true, ...init });

  test('the newest layer is asked first; one that declines passes the key on; removal is once', () => {
    const order: string[] = [];
    const removeA = pushKeyLayer((e) => (order.push(`a:${e.key}`), true));
    const removeB = pushKeyLayer((e) => (order.push(`b:${e.key}`), e.key === 'Escape'));
    expect(handleKeyInLayers(key('Escape'))).toBe(true);
    expect(handleKeyInLayers(key('x'))).toBe(true);
    expect(order).toEqual(['b:Escape', 'b:x', 'a:x']);
    removeB();
    removeB();
    removeA();
    expect(keyLayerCount()).toBe(0);
    expect(handleKeyInLayers(key('x'))).toBe(false);
  });

  test('a layer that closes itself while handling a key does not skip the next one', () => {
    const seen: string[] = [];
    const removeBack = pushKeyLayer(() => (seen.push('back'), true));
    const removeFront = pushKeyLayer(() => {
      removeFront();
      return false;
    });
    expect(handleKeyInLayers(key('q'))).toBe(true);
    expect(seen).toEqual(['back']);
    removeBack();
  });

  test('the scope focuses, traps Tab, consumes every key, counts itself and gives the focus back', () => {
    document.body.innerHTML =
      '<button id="opener">open</button><div id="box"><a>no address</a><button id="a">a</button>' +
      '<button disabled>off</button><input id="b"><div tabindex="-1">skip</div><span id="c" tabindex="0">c</span></div>';
    const opener = document.getElementById('opener') as HTMLElement;
    opener.focus();
    const keys: string[] = [];
    const close = openModalScope(document.getElementById('box') as HTMLElement, { onKey: (e) => keys.push(e.key) });
    expect(document.activeElement?.id).toBe('a');
    expect(modalCount()).toBe(1);

    (document.getElementById('c') as HTMLElement).focus();
    const tab = key('Tab');
    expect(handleKeyInLayers(tab)).toBe(true);
    expect([document.activeElement?.id, tab.defaultPrevented]).toEqual(['a', true]);
    const back = key('Tab', { shiftKey: true });
    handleKeyInLayers(back);
    expect(document.activeElement?.id).toBe('c');
    opener.focus();
    handleKeyInLayers(key('Tab'));
    expect(document.activeElement?.id).toBe('a');
    expect(handleKeyInLayers(key('n', { metaKey: true }))).toBe(true);
    expect(keys).toEqual(['Tab', 'Tab', 'Tab', 'n']);

    opener.focus();
    document.getElementById('a')?.focus();
    close();
    close();
    expect(modalCount()).toBe(0);
    expect(document.activeElement?.id).toBe('opener');
    expect(handleKeyInLayers(key('n'))).toBe(false);
  });
});

describe('dialogs', () => {
  test('a second question answers the first with its cancel value, unchecked', async () => {
    const first = askDialogWithCheck({ title: 'One', buttons: [{ label: 'OK', value: 1 }], check: 'Again', cancelValue: 0 });
    const second = askDialogWithCheck({ title: 'Two', buttons: [{ label: 'OK', value: 'ok' }], cancelValue: 'no' });
    await expect(first).resolves.toEqual({ value: 0, checked: false });
    const open = dialogStore.getState().open;
    expect(open?.request.title).toBe('Two');
    open?.answer('no', true); // the cancel value is never checked
    open?.answer('ok', true); // a second answer is ignored
    await expect(second).resolves.toEqual({ value: 'no', checked: false });
    expect(dialogStore.getState().open).toBeNull();
  });
});

describe('menu rows', () => {
  const registry: MenuActions = {
    isRegistered: (id) => id !== 'gone',
    label: (id) => `label ${id}`,
    shortcut: (id) => (id === 'a' ? '⌘A' : undefined),
    enabled: (id) => id !== 'off',
    checked: (id) => (id === 'on' ? true : undefined),
    run: vi.fn(),
  };

  test('unregistered actions and stray separators drop; action states come from the registry unless given', () => {
    const rows = prepareMenuRows(
      [
        { separator: true },
        { action: 'a' },
        { separator: true },
        { action: 'gone' },
        { separator: true },
        { action: 'off' },
        { action: 'on', label: 'Mine', checked: false, disabled: true },
        { heading: true, label: 'Head' },
        { label: 'Sub', submenu: [] },
        { separator: true },
      ],
      registry,
    );
    expect(rows.map((r) => [r.kind, 'label' in r ? r.label : '', 'disabled' in r ? r.disabled : '', 'checked' in r ? r.checked : '-', 'shortcut' in r ? r.shortcut : '-'])).toEqual([
      ['item', 'label a', false, '-', '⌘A'],
      ['separator', '', '', '-', '-'],
      ['item', 'label off', true, '-', '-'],
      ['item', 'Mine', true, false, '-'],
      ['heading', 'Head', '', '-', '-'],
      ['submenu', 'Sub', '', '-', '-'],
    ]);
    const first = rows[0];
    if (first?.kind !== 'item') throw new Error('not an item');
    first.run();
    expect(registry.run).toHaveBeenCalledWith('a');
  });

  test.each([
    ['down with none active goes to the first', -1, 1, 1],
    ['up with none active goes to the last', -1, -1, 4],
    ['down wraps past the end', 4, 1, 1],
    ['up wraps past the start', 1, -1, 4],
    ['down skips what is not a candidate', 1, 1, 4],
  ] as const)('%s', (_name, active, step, expected) => {
    const candidates = [false, true, false, false, true];
    expect(moveActive(candidates.length, active, step, (i) => candidates[i] === true)).toBe(expected);
  });

  test('no candidate at all gives none; headings and disabled items are not activatable', () => {
    expect(moveActive(3, -1, 1, () => false)).toBe(-1);
    expect(isActivatable({ kind: 'heading', label: 'h' })).toBe(false);
    expect(isActivatable({ kind: 'item', label: 'x', disabled: true, run: () => undefined })).toBe(false);
  });
});
