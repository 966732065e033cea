import { afterEach, describe, expect, test } from 'vitest';
import { installTitleBar, nativeChrome } from './chrome';

/** A page with the places a press may land on: the toolbar's empty middle, a button, a field, a topic. */
function page(): void {
  document.body.innerHTML = `
    <main class="qv-main">
      <div class="qv-floatbar"><span id="empty">x</span><button id="button">b</button><input id="field" /></div>
      <div class="qv-map"><div class="qv-node" id="topic"><span id="title">t</span></div><span id="dots">·</span></div>
    </main>
    <aside class="qv-right"><span id="panel">p</span></aside>`;
}

function install(presenting = false) {
  const calls: string[] = [];
  const stop = installTitleBar({
    presenting: () => presenting,
    doubleClick: async () => void calls.push('double click'),
    startDragging: async () => void calls.push('drag'),
  });
  const seen: string[] = [];
  for (const type of ['pointerdown', 'mousedown', 'dblclick']) document.addEventListener(type, () => seen.push(type));
  return { calls, seen, stop };
}

function press(id: string, init: MouseEventInit = {}): void {
  const el = document.getElementById(id)!;
  const base = { bubbles: true, cancelable: true, button: 0, clientY: 20, ...init };
  el.dispatchEvent(new PointerEvent('pointerdown', base));
  el.dispatchEvent(new MouseEvent('mousedown', base));
}

let stop: () => void = () => undefined;
afterEach(() => {
  stop();
  document.body.innerHTML = '';
});

describe('the title bar the page draws itself', () => {
  test('outside the Mac desktop shell there is none', () => {
    expect(nativeChrome).toBe(false);
  });

  test.each([
    ['the empty top band', 'empty', {}, false, ['drag']],
    ['56 px down', 'empty', { clientY: 56 }, false, []],
    ['a button in the band', 'button', {}, false, []],
    ['a text field in the band', 'field', {}, false, []],
    ['a topic in the band', 'title', {}, false, []],
    ['the map background in the band', 'dots', {}, false, ['drag']],
    ['outside the drag surfaces', 'panel', {}, false, []],
    ['with Control held', 'empty', { ctrlKey: true }, false, []],
    ['with the secondary button', 'empty', { button: 2 }, false, []],
    ['while presenting', 'empty', {}, true, []],
  ] as const)('a press on %s', (_what, id, init, presenting, want) => {
    page();
    const bar = install(presenting);
    stop = bar.stop;
    press(id, init);
    expect(bar.calls).toEqual(want);
    // A press that drags is the window's alone: the page sees neither its pointer nor its mouse event.
    expect(bar.seen).toEqual(want.length > 0 ? [] : ['pointerdown', 'mousedown']);
  });

  test('a double click in the band runs the system command once and reaches nothing else', () => {
    page();
    const bar = install();
    stop = bar.stop;
    press('empty');
    press('empty', { detail: 2 });
    document.getElementById('empty')!.dispatchEvent(new MouseEvent('dblclick', { bubbles: true, cancelable: true, button: 0, clientY: 20 }));
    expect(bar.calls).toEqual(['drag', 'double click']);
    expect(bar.seen).toEqual([]);
  });
});
