// The real application: a press on a topic's link icon opens the link with the system's handler (a
// stand-in handler registered in the test's own home), and a press on its notes icon selects it.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { By } from 'selenium-webdriver';
import { makeHome, useApp, waitForStill, waitForValue } from './harness.mjs';

const home = makeHome();
const opened = path.join(home.home, 'opened.txt');
// The handler the system opens web and mail links with: it notes each address it was given.
const opener = path.join(home.home, 'opener.sh');
writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
chmodSync(opener, 0o755);
mkdirSync(path.join(home.env.XDG_DATA_HOME, 'applications'), { recursive: true });
writeFileSync(
  path.join(home.env.XDG_DATA_HOME, 'applications', 'test-opener.desktop'),
  `[Desktop Entry]\nType=Application\nName=Test opener\nExec=${opener} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/mailto;\n`,
);
writeFileSync(
  path.join(home.env.XDG_CONFIG_HOME, 'mimeapps.list'),
  '[Default Applications]\nx-scheme-handler/https=test-opener.desktop\nx-scheme-handler/mailto=test-opener.desktop\n',
);

const app = useApp(home);

const selected = (driver) =>
  driver.executeScript("return [...document.querySelectorAll('.qv-node-slot > .qv-node.is-selected')].map((e) => e.dataset.id)");

test('a link icon opens its link through the system; a notes icon selects its topic', async () => {
  const { driver } = app;
  await driver.wait(() => driver.executeScript("return document.querySelector('[data-status]')?.dataset.status === 'ready' && window.__qvTest.docId !== null"), 60_000);
  const rootId = await driver.executeScript('return window.__qvTest.rootId');
  const kid = { id: 'kidNotes01', parentId: rootId, childIds: [], title: 'Kid', tags: [], collapsed: false, notes: 'Read me' };
  await driver.executeScript(
    `const [rootId, kid] = arguments; const t = window.__qvTest;
     t.dispatch({ type: 'node.patch', id: rootId, patch: { href: 'https://example.org/page' } });
     t.dispatch({ type: 'node.insert', parentId: rootId, node: kid });`,
    rootId,
    kid,
  );
  // Editing ends first: a press on an icon acts only while no title is being edited.
  await driver.executeScript("document.activeElement?.blur(); window.__qvTest.runAction('edit.commit')");
  await driver.wait(() => driver.executeScript("return document.querySelector('[data-link]') !== null && document.querySelector('.qv-node.is-editing') === null"), 60_000);

  // The new topic moves its neighbours for a moment: aim once the map is still.
  await waitForStill(driver);
  await driver.actions().move({ origin: await driver.findElement(By.css('[data-link]')) }).click().perform();
  await driver.wait(() => existsSync(opened) && readFileSync(opened, 'utf8').includes('https://example.org/page'), 60_000);

  assert.notDeepEqual(await selected(driver), [kid.id]);
  await waitForStill(driver);
  await driver.actions().move({ origin: await driver.findElement(By.css(`[data-notes="${kid.id}"]`)) }).click().perform();
  await waitForValue(driver, selected, (ids) => ids.length === 1 && ids[0] === kid.id);
});
