// The limits of a map in the real application: a topic is never put deeper than the map file keeps,
// and a paste, an import or a library map past the topic cap (lowered for the test, so that small
// maps show it) is refused with a notice in the user's language, nothing made and nothing lost.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, utimesSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { chord, makeHome, saveScreenshot, useApp, waitForBoot, waitForValue } from './harness.mjs';

/** A map file of the root `c0` and a chain `c1` … `c{depth}` under it, each topic titled by its id; `extra` more topics under the root. */
function chainMap(id, depth, extra = 0) {
  const nodes = {};
  for (let i = 0; i <= depth; i++) nodes[`c${i}`] = { id: `c${i}`, parentId: i === 0 ? null : `c${i - 1}`, childIds: i < depth ? [`c${i + 1}`] : [], title: `c${i}`, tags: [], collapsed: false };
  for (let i = 0; i < extra; i++) {
    nodes[`e${i}`] = { id: `e${i}`, parentId: 'c0', childIds: [], title: `e${i}`, tags: [], collapsed: false };
    nodes.c0.childIds.push(`e${i}`);
  }
  return JSON.stringify({ format: 'trellune', version: 1, document: { id, rootId: 'c0', nodes, layout: 'logic-right' } }, null, 1);
}

describe('the limits of a map', () => {
  const home = makeHome();
  writeFileSync(path.join(home.dataDir, 'settings.json'), JSON.stringify({ settings: { onboarded: true, locale: 'zh-Hans' } }));
  const maps = path.join(home.dataDir, 'Library', 'Maps');
  mkdirSync(maps, { recursive: true });
  // 10,000 levels deep, and one topic more beside the chain.
  writeFileSync(path.join(maps, 'deep.trellune'), chainMap('deep', 10_000, 1));
  const large = chainMap('large', 3, 6);
  writeFileSync(path.join(maps, 'large.trellune'), large);
  // Edited long ago: the application opens the latest map at start, and this one must not be open or kept.
  utimesSync(path.join(maps, 'large.trellune'), new Date(2020, 0, 1), new Date(2020, 0, 1));
  const app = useApp(home);
  const d = () => app.driver;
  const page = (script, ...args) => d().executeScript(script, ...args);
  const call = (script, ...args) =>
    d().executeAsyncScript(`const done = arguments[arguments.length - 1]; (async () => { ${script} })().then(done, (e) => done('error: ' + e));`, ...args);
  const toast = () => page("return [...document.querySelectorAll('.qv-toast')].at(-1)?.textContent ?? ''");
  const dialog = () => page("return document.querySelector('.qv-dialog')?.textContent ?? ''");
  const topicCount = () => page('return window.__qvTest.topics().length');
  let owner = null;
  after(() => owner?.kill());

  test('a topic added below the deepest level a map keeps is refused, with a notice', async () => {
    await waitForBoot(d());
    assert.equal(await call("return window.__qvTest.openMap('deep')"), true);
    await page("window.__qvTest.selectTitles(['c10000'])");
    // Tab adds a child to the selected topic: here it would lie 10,001 levels deep.
    await d().actions().sendKeys(Key.TAB).perform();
    await waitForValue(d(), toast, (t) => t.includes('10,000'));
    assert.equal(await toast(), '未做任何更改：主题最多只能位于中心主题之下 10,000 层。');
    assert.equal(await topicCount(), 10_002);
    await saveScreenshot(d(), 'app-limits-depth');
    // One level up it fits.
    await page("window.__qvTest.selectTitles(['c9999'])");
    await d().actions().sendKeys(Key.TAB).perform();
    await waitForValue(d(), topicCount, (n) => n === 10_003);
    await d().actions().sendKeys(Key.ESCAPE).perform();
  });

  test('past the cap a paste, an import and a library map are refused, and nothing is made or lost', async () => {
    // The maps: "deep" (10,003 topics now) is open; the cap is set to 8, so "large" (10 topics) is past it.
    await page('window.__qvTest.setTopicCap(8)');
    assert.equal(await call("return window.__qvTest.openMap('large')"), false);
    const refused = await waitForValue(d(), dialog, (t) => t.includes('8'));
    assert.match(refused, /^无法打开“c0”这张导图有超过 8 个主题，超出了 Trellune 能打开的数量。它的文件保持原样。/);
    assert.equal(readFileSync(path.join(maps, 'large.trellune'), 'utf8'), large);
    await page("document.querySelector('.qv-dialog button').click()");

    // A map of 4 topics, then text of 5 lines pasted with the keyboard from the system clipboard.
    const id = await call("return window.__qvTest.importFile('small.md', new TextEncoder().encode('# S\\n- a\\n- b\\n- c'))");
    assert.equal(typeof id, 'string');
    await waitForValue(d(), topicCount, (n) => n === 4);
    owner = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', 'UTF8_STRING', '-i'], { stdio: ['pipe', 'ignore', 'ignore'] });
    owner.stdin.end('one\ntwo\nthree\nfour\nfive');
    await waitForValue(d(), () => {
      try {
        return execFileSync('xclip', ['-o', '-selection', 'clipboard', '-t', 'UTF8_STRING'], { timeout: 5_000 }).toString();
      } catch {
        return '';
      }
    }, (t) => t.startsWith('one'));
    await page("window.__qvTest.selectTitles(['S'])");
    await chord(d(), [Key.CONTROL], 'v');
    await waitForValue(d(), toast, (t) => t.includes('8'));
    assert.equal(await toast(), '未做任何更改：一张导图最多只能容纳 8 个主题。');
    assert.equal(await topicCount(), 4);

    // An outline of 9 topics is not imported; the library keeps the maps it had.
    const before = readdirSync(maps).length;
    const imported = await call("return window.__qvTest.importFile('nine.md', new TextEncoder().encode('# N\\n' + [1, 2, 3, 4, 5, 6, 7, 8].map((i) => '- item ' + i).join('\\n')))");
    assert.equal(imported, null);
    const told = await waitForValue(d(), dialog, (t) => t.includes('nine.md'));
    assert.match(told, /这个文件有超过 8 个主题，超出了一张导图能容纳的数量。/);
    assert.equal(readdirSync(maps).length, before);
  });
});
