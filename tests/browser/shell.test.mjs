// The application shell in Chromium: its regions and data attributes, the map/outline switch with
// its timings on a paused page clock, wheel gestures over the floating toolbar going on to the view
// below, and the side panel keeping its content while it slides shut.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { artifacts, pauseClock, useBrowser } from './harness.mjs';

const env = useBrowser();

/**
 * Opens a fixture; from the moment it is ready the page's clock stands still and moves only when
 * the test runs it, however busy the machine is.
 */
async function openShell({ fixture = 'sample', reducedMotion = 'no-preference' } = {}) {
  const page = await env.browser.newPage({ viewport: { width: 1000, height: 700 }, reducedMotion });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.clock.install();
  // Element animations run on the document's own timeline, which the page clock does not move:
  // each is held at its start, so that the test reads and seeks it however slow the machine is.
  await page.addInitScript(() => {
    const animate = Element.prototype.animate;
    Element.prototype.animate = function (...args) {
      const a = animate.apply(this, args);
      a.pause();
      return a;
    };
  });
  await page.goto(`${env.server.origin}/index.html?fixture=${fixture}`);
  await page.waitForSelector('[data-status="ready"] .qv-map .qv-node');
  await pauseClock(page);
  await page.clock.runFor(1000);
  return { page, errors };
}

/** The screen boxes of the visible topics' titles in the view shown in the main area, by topic. */
const titleBoxes = (page) =>
  page.evaluate(() =>
    Object.fromEntries(
      [...document.querySelectorAll('.qv-main .qv-map:not([hidden]) [data-flip], .qv-main .qv-outline [data-flip]')]
        .filter((e) => e.classList.contains('qv-node__title') || e.classList.contains('qv-row__title'))
        .map((e) => [e.getAttribute('data-flip'), e.getBoundingClientRect().toJSON()]),
    ),
  );

/**
 * The switch's moves, once they have started (as the new view's first frame is laid out): each title
 * travels as a copy on a layer above the views; which title, its timing, and where it stands at the
 * start and at the end.
 */
const switchAnimations = async (page) => {
  await page.waitForFunction(() => document.getAnimations().some((a) => a.effect?.target?.matches('.qv-flipcopies > [data-flip]')));
  return page.evaluate(() =>
    document
      .getAnimations()
      .filter((a) => a.effect?.target?.matches('.qv-flipcopies > [data-flip]') && a.effect.getKeyframes().some((k) => k.transform !== undefined))
      .map((a) => {
        const el = a.effect.target;
        const { delay, duration, easing } = a.effect.getTiming();
        const time = a.currentTime;
        a.currentTime = 0;
        const start = el.getBoundingClientRect().toJSON();
        a.currentTime = delay + duration;
        const end = el.getBoundingClientRect().toJSON();
        a.currentTime = time;
        const id = el.getAttribute('data-flip');
        const title = document.querySelector(`.qv-main :is(.qv-map:not([hidden]), .qv-outline) [data-flip="${CSS.escape(id)}"]`);
        return { id, delay, duration, easing, start, end, text: el.textContent, title: title.textContent, unseen: getComputedStyle(title).opacity === '0' };
      }),
  );
};

/** The one fade of the new view's world or rows: its element and timing. */
const viewFade = (page) =>
  page.evaluate(() =>
    document
      .getAnimations()
      .filter((a) => a.effect?.target?.matches('.qv-world, .qv-outline__col'))
      .map((a) => {
        const { delay, duration, easing, fill } = a.effect.getTiming();
        return { target: a.effect.target.className, delay, duration, easing, fill, from: a.effect.getKeyframes().map((k) => k.opacity) };
      }),
  );

const shellState = (page) =>
  page.evaluate(() => {
    // The map stays in the page, hidden, while the outline shows.
    const view = document.querySelector('.qv-main .qv-map:not([hidden]), .qv-main .qv-outline');
    return {
      view: view?.classList.contains('qv-map') ? 'map' : view ? 'outline' : null,
      flip: view?.getAttribute('data-flip') ?? null,
      transitioning: document.querySelector('.qv-main').hasAttribute('data-transitioning'),
    };
  });

test('the shell lays out its regions with their data attributes', async () => {
  const { page, errors } = await openShell();
  const shell = await page.evaluate(() => {
    const app = document.querySelector('.qv-app');
    return {
      attrs: Object.fromEntries(['data-page', 'data-library', 'data-native', 'data-presenting'].map((a) => [a, app.getAttribute(a)])),
      order: [...app.children].map((e) => e.className.split(' ')[0]),
      corner: document.querySelector('.qv-corner button').title,
      right: { open: document.querySelector('.qv-right').dataset.open, inert: document.querySelector('.qv-right').inert },
      status: [...document.querySelectorAll('.qv-statusrow .qv-statusbar > .qv-label')].map((e) => e.textContent),
      zoom: document.querySelector('.qv-statusbar__end .qv-zoom') !== null,
    };
  });
  assert.deepEqual(shell.attrs, { 'data-page': 'doc', 'data-library': 'open', 'data-native': null, 'data-presenting': null });
  assert.deepEqual(shell.order, ['qv-corner', 'qv-lib', 'qv-main', 'qv-right', 'qv-toasts', 'qv-notices', 'qv-support', 'qv-statusrow']);
  assert.equal(shell.corner, 'Settings  Ctrl+,');
  assert.deepEqual(shell.right, { open: 'false', inert: true });
  assert.deepEqual(shell.status, ['Trellune', '10 topics']);
  assert.ok(shell.zoom, 'the zoom widget ends the status row in the map view');

  // The library closed: the reopen button sits beside the corner control.
  await page.evaluate(() => window.__qvTest.runAction('view.library'));
  await page.waitForSelector('.qv-app[data-library="closed"] > .qv-reopen button[aria-controls="qv-library"][aria-expanded="false"]');
  const [corner, reopen] = await page.evaluate(() => ['.qv-corner', '.qv-reopen'].map((s) => document.querySelector(s).getBoundingClientRect().toJSON()));
  assert.ok(reopen.left >= corner.right, `the reopen button (${reopen.left}) is right of the corner control (${corner.right})`);
  assert.deepEqual(errors, []);
  await page.close();
});

test('switching to the outline moves the titles over 320 ms and fades lines and secondary parts in after 120 ms', async () => {
  const { page, errors } = await openShell();
  await page.evaluate(() => window.__qvTest.selectTitles(['Half way']));
  const before = await titleBoxes(page);
  await page.keyboard.press('Control+2');
  assert.deepEqual(await shellState(page), { view: 'outline', flip: '', transitioning: true });
  const anims = await switchAnimations(page);
  // Every visible topic's title travels from its place on the map, on the expo curve.
  assert.deepEqual(anims.map((a) => a.id).sort(), Object.keys(before).sort());
  for (const a of anims) {
    assert.deepEqual([a.delay, a.duration, a.easing], [0, 320, 'cubic-bezier(0.22, 1, 0.36, 1)'], a.id);
    assert.equal(a.text, a.title, `${a.id} travels as a copy of its title`);
    assert.ok(a.unseen, `${a.id}: the title waits unseen while its copy travels`);
    const was = before[a.id];
    assert.ok(Math.abs(a.start.left - was.left) < 1 && Math.abs(a.start.top - was.top) < 1, `${a.id} starts at its map place: ${JSON.stringify([a.start, was])}`);
    assert.ok(Math.abs(a.start.height - was.height) < 1, `${a.id} starts at its map height`);
    assert.ok(Math.abs(a.end.top - was.top) > 0.5 || Math.abs(a.end.left - was.left) > 0.5);
  }
  const after = await titleBoxes(page);
  // Each copy ends on its title, its lines broken where the title breaks them.
  for (const a of anims) {
    const t = after[a.id];
    assert.ok(Math.abs(a.end.left - t.left) < 1 && Math.abs(a.end.top - t.top) < 1 && Math.abs(a.end.height - t.height) < 1, `${a.id} ends on its row: ${JSON.stringify([a.end, t])}`);
  }
  // The anchor's row is brought into the middle of the outline.
  const middle = await page.evaluate(() => {
    const row = document.querySelector('.qv-row.is-selected').getBoundingClientRect();
    const outline = document.querySelector('.qv-outline').getBoundingClientRect();
    return [row.top + row.height / 2, outline.top + outline.height / 2];
  });
  assert.ok(Math.abs(middle[0] - middle[1]) < 20 || (await page.evaluate(() => document.querySelector('.qv-outline').scrollTop)) === 0);
  assert.equal(await page.evaluate(() => document.querySelectorAll('.qv-outline [data-flip]:not([data-flip-travel])').length), 0, 'every title travels');
  // The rows with their lines and secondary parts are held back, then fade in as one layer.
  assert.deepEqual(await viewFade(page), [{ target: 'qv-outline__col', delay: 120, duration: 160, easing: 'linear', fill: 'backwards', from: ['0', '1'] }]);
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.qv-outline__col')).opacity), '0');
  // A second switch while one plays is ignored.
  await page.evaluate(() => window.__qvTest.runAction('view.map'));
  await page.clock.runFor(119);
  assert.deepEqual(await shellState(page), { view: 'outline', flip: '', transitioning: true });
  await page.clock.runFor(1);
  assert.deepEqual(await shellState(page), { view: 'outline', flip: 'fade', transitioning: true });
  await page.clock.runFor(199);
  assert.equal((await shellState(page)).transitioning, true);
  await page.clock.runFor(1);
  assert.deepEqual(await shellState(page), { view: 'outline', flip: null, transitioning: false });
  // The copies go and the titles show again.
  assert.deepEqual(await page.evaluate(() => [document.querySelector('.qv-flipcopies'), document.querySelector('[data-flip-travel]')]), [null, null]);
  assert.deepEqual(errors, []);
  await page.close();
});

test('back to the map: titles with no row before only fade, after 120 ms over 160 ms', async () => {
  const { page, errors } = await openShell({ fixture: 'big1000' });
  await page.keyboard.press('Control+2');
  await page.clock.runFor(400);
  await page.evaluate(() => document.getAnimations().forEach((a) => a.finish()));
  const before = await titleBoxes(page);
  await page.keyboard.press('Control+1');
  const moves = await switchAnimations(page);
  // More than 400 visible topics: a title off screen both before and after only fades.
  const onScreen = (b) => b.left < 1000 && b.left + b.width > 0 && b.top < 700 && b.top + b.height > 0;
  for (const a of moves) assert.ok(a.id in before && (onScreen(before[a.id]) || onScreen(a.end)), `${a.id} moves though off screen`);
  // The others fade with the map's world, as one layer: unseen, then in over 160 ms, linear, once
  // 120 ms have passed; so do the topics' fills, and the copies take their titles' colours as they go.
  const fading = await page.evaluate(() => document.querySelectorAll('.qv-map [data-flip]:not([data-flip-travel])').length);
  assert.ok(fading > 500 && moves.length > 0, `${fading} fade, ${moves.length} move`);
  assert.deepEqual(await viewFade(page), [{ target: 'qv-world', delay: 120, duration: 160, easing: 'linear', fill: 'backwards', from: ['0', '1'] }]);
  const root = await page.evaluate(() => {
    const copy = document.querySelector(`.qv-flipcopies > [data-flip="${document.querySelector('.qv-map .qv-node--l0 [data-flip]').getAttribute('data-flip')}"]`);
    const colour = copy.getAnimations().find((a) => a.effect.getKeyframes().some((k) => k.color !== undefined));
    const { delay, duration } = colour.effect.getTiming();
    return { delay, duration, from: colour.effect.getKeyframes()[0].color, ink: getComputedStyle(document.querySelector('.qv-flipcopies')).color };
  });
  assert.deepEqual([root.delay, root.duration, root.from], [120, 160, root.ink], 'the root title starts in ink');
  await page.clock.runFor(120);
  assert.deepEqual((await shellState(page)).flip, 'fade');
  await page.clock.runFor(200);
  assert.deepEqual(await shellState(page), { view: 'map', flip: null, transitioning: false });
  assert.equal(await page.evaluate(() => document.querySelectorAll('[data-flip-travel], .qv-flipcopies').length), 0);
  assert.deepEqual(errors, []);
  await page.close();
});

test('with reduced motion the new view only fades in, over 120 ms', async () => {
  const { page, errors } = await openShell({ reducedMotion: 'reduce' });
  await page.keyboard.press('Control+2');
  assert.deepEqual(await shellState(page), { view: 'outline', flip: null, transitioning: true });
  const anims = await page.evaluate(() =>
    document
      .getAnimations()
      .filter((a) => !(a instanceof CSSTransition))
      .map((a) => [a.effect.target.className, a.effect.getTiming().duration, a.effect.getTiming().easing]),
  );
  assert.deepEqual(anims, [['qv-outline', 120, 'linear']]);
  await page.clock.runFor(119);
  assert.equal((await shellState(page)).transitioning, true);
  await page.clock.runFor(1);
  assert.equal((await shellState(page)).transitioning, false);
  assert.deepEqual(errors, []);
  await page.close();
});

test('the wheel over the floating toolbar pans the map and scrolls the outline 16 px a line', async () => {
  const { page, errors } = await openShell({ fixture: 'big1000' });
  const wheel = (init) =>
    page.evaluate((i) => {
      const bar = document.querySelector('.qv-floatbar__center');
      const box = bar.getBoundingClientRect();
      const e = new WheelEvent('wheel', { bubbles: true, cancelable: true, clientX: box.left + 4, clientY: box.top + 4, ...i });
      bar.dispatchEvent(e);
      return e.defaultPrevented;
    }, init);
  const world = () => page.evaluate(() => document.querySelector('.qv-world').style.transform);
  const was = await world();
  assert.equal(await wheel({ deltaY: 120 }), true);
  await page.clock.runFor(50);
  assert.notEqual(await world(), was, 'the map panned');
  await page.keyboard.press('Control+2');
  await page.clock.runFor(400);
  const top = () => page.evaluate(() => document.querySelector('.qv-outline').scrollTop);
  const start = await top();
  await wheel({ deltaY: 3, deltaMode: WheelEventLine });
  assert.equal(await top(), start + 48);
  await wheel({ deltaY: 40 });
  assert.equal(await top(), start + 88);
  assert.deepEqual(errors, []);
  await page.close();
});
const WheelEventLine = 1;

test('a closed side panel keeps its content for 200 ms while it slides shut', async () => {
  const { page, errors } = await openShell();
  const content = () => page.evaluate(() => [...document.querySelector('.qv-right__inner').children].map((e) => e.className.split(' ')[0]));
  await page.evaluate(() => window.__qvTest.runAction('view.chat'));
  await page.waitForSelector('.qv-right[data-open="true"] .qv-right__inner > .qv-chat');
  await page.clock.runFor(300);
  await page.screenshot({ path: `${artifacts}/shell-chat-open.png` });
  await page.evaluate(() => window.__qvTest.runAction('view.chat'));
  await page.waitForSelector('.qv-right[data-open="false"]', { state: 'attached' });
  assert.deepEqual(await content(), ['qv-chat']);
  await page.clock.runFor(199);
  assert.deepEqual(await content(), ['qv-chat']);
  await page.clock.runFor(1);
  await page.waitForSelector('.qv-right__inner:empty', { state: 'attached' });
  // Opening another panel shows exactly it at once.
  await page.evaluate(() => window.__qvTest.runAction('view.inspector'));
  await page.waitForSelector('.qv-right[data-open="true"] .qv-right__inner > .qv-insp:only-child');
  assert.deepEqual(errors, []);
  await page.close();
});

test('the settings page enters as the main area leaves, and its layer goes once it has left', async () => {
  const { page, errors } = await openShell();
  const animations = () =>
    page.evaluate(() =>
      document.getAnimations().filter((a) => !(a instanceof CSSTransition) && !(a instanceof CSSAnimation)).map((a) => {
        const { duration, easing, fill } = a.effect.getTiming();
        const last = a.effect.getKeyframes().at(-1);
        return [a.effect.target.className.split(' ')[0], duration, easing, fill, last.opacity, last.transform];
      }),
    );
  await page.locator('.qv-corner button[aria-label="Settings"]').click();
  await page.waitForSelector('.qv-app[data-page="settings"] .qv-settingspage[aria-label="Settings"]:not([inert]) .qv-settings');
  const out = 'cubic-bezier(0, 0, 0.58, 1)';
  assert.deepEqual(await animations(), [
    ['qv-main', 200, out, 'forwards', '0', 'translateY(-4px)'],
    ['qv-right', 200, out, 'forwards', '0', 'translateY(-4px)'],
    ['qv-settingspage', 300, out, 'auto', '1', 'translateY(0px)'],
  ]);
  assert.equal(await page.evaluate(() => document.querySelector('.qv-main').inert), true);
  // The corner now goes back.
  await page.locator('.qv-corner button[aria-label="Back"]').click();
  await page.waitForSelector('.qv-app[data-page="doc"] .qv-settingspage[inert]');
  assert.deepEqual(await animations(), [
    ['qv-main', 300, out, 'auto', '1', 'translateY(0px)'],
    ['qv-right', 300, out, 'auto', '1', 'translateY(0px)'],
    ['qv-settingspage', 200, out, 'forwards', '0', 'translateY(-4px)'],
  ]);
  await page.evaluate(() => document.getAnimations().forEach((a) => a.finish()));
  await page.waitForSelector('.qv-settingspage', { state: 'detached' });
  assert.deepEqual(errors, []);
  await page.close();
});

test('with reduced motion the settings layer goes at once', async () => {
  const { page, errors } = await openShell({ reducedMotion: 'reduce' });
  await page.keyboard.press('Control+,');
  await page.waitForSelector('.qv-settingspage .qv-settings');
  await page.keyboard.press('Escape');
  await page.waitForSelector('.qv-settingspage', { state: 'detached' });
  assert.equal(await page.evaluate(() => document.getAnimations().filter((a) => !(a instanceof CSSTransition)).length), 0);
  assert.deepEqual(errors, []);
  await page.close();
});

test('the edited mark shows only while unsaved steps follow a failed save', async () => {
  const page = await env.browser.newPage({ viewport: { width: 1000, height: 700 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  // The page's own library keeps its maps in the browser's storage; a full storage fails the saves.
  await page.addInitScript(() => {
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function (key, value) {
      if (window.__storageFull) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      return setItem.call(this, key, value);
    };
  });
  await page.goto(`${env.server.origin}/index.html`);
  await page.waitForSelector('[data-status="ready"] .qv-map .qv-node.is-editing');
  // Every appearance of the mark is counted, however briefly it shows.
  await page.evaluate(() => {
    window.__marks = 0;
    new MutationObserver(() => {
      const shown = document.querySelector('.qv-floatbar__dirty') !== null;
      if (shown && !window.__markShown) window.__marks++;
      window.__markShown = shown;
    }).observe(document.querySelector('.qv-main'), { subtree: true, childList: true });
  });
  const saved = () => page.waitForFunction(() => window.__qvTest.dirty === false && !window.__qvTest.saving);
  const mark = () => page.evaluate(() => document.querySelector('.qv-floatbar__dirty')?.getAttribute('aria-label') ?? null);

  // Edits saved by the autosave never show it.
  await page.keyboard.type('Plan');
  await page.keyboard.press('Escape');
  await saved();
  await page.keyboard.press('Tab');
  await page.keyboard.type('Step');
  await page.keyboard.press('Escape');
  await saved();
  assert.equal(await page.evaluate(() => window.__marks), 0);

  // A save that fails shows it, with its report.
  await page.evaluate(() => (window.__storageFull = true));
  await page.keyboard.press('Tab');
  await page.keyboard.type('Lost?');
  await page.keyboard.press('Escape');
  await page.waitForSelector('.qv-dialog');
  assert.equal(await mark(), 'Edited');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.qv-dialog', { state: 'detached' });
  // Undone back to what was saved, nothing is unsaved: no mark, though the last save failed.
  await page.keyboard.press('Control+z');
  await page.waitForFunction(() => !window.__qvTest.topics().some((t) => t.title === 'Lost?'));
  assert.equal(await mark(), null);
  await page.keyboard.press('Control+Shift+z');
  await page.waitForFunction(() => window.__qvTest.topics().some((t) => t.title === 'Lost?'));
  assert.equal(await mark(), 'Edited');
  // Once a save gets through, the mark goes.
  await page.evaluate(() => (window.__storageFull = false));
  await page.keyboard.press('Control+s');
  await saved();
  await page.waitForSelector('.qv-floatbar__dirty', { state: 'detached' });
  assert.deepEqual(errors, []);
  await page.close();
});
