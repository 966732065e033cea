// Library sidebar speed in Chromium on a library of 10,000 maps in 500 folders: the sidebar opened
// by its key (a closed sidebar keeps no rows, so this is its first paint of the library), and one
// keystroke in its search field, each to the end of the commit of the frame that shows it, beside
// a baseline from the same run (Shift recolouring one small box: the cheapest frame a key can
// cause). Times come from the browser's trace of input events.
import { browserBench } from './browserBench.mjs';
import { median, traceInput } from './inputLatency.mjs';

const N = 10000;
const RUNS = 20;

/** Shift flips the colour of a small box: the baseline frame. */
function installBaseline() {
  const box = document.createElement('div');
  box.style.cssText = 'position:fixed;right:0;bottom:0;width:8px;height:8px;background:#000;pointer-events:none';
  document.body.append(box);
  window.addEventListener('keydown', (e) => {
    if (e.key === 'Shift') box.style.background = box.style.background === 'rgb(0, 0, 0)' ? '#fff' : '#000';
  }, true);
}

await browserBench('sidebar', [['sidebar', sidebar]], { limitMs: 300_000 });

async function sidebar({ open, browser }) {
  const { page, errors } = await open('fixture=biglibrary');
  await page.waitForSelector('[data-status="ready"] #qv-library .qv-librow', { timeout: 120_000 });
  await page.evaluate(installBaseline);
  const rowCount = () => page.evaluate(() => document.querySelectorAll('#qv-library .qv-librow').length);
  if ((await page.evaluate(() => document.querySelector('.qv-lib__rows').style.height)) === '0px') throw new Error('no rows');
  const idle = () => page.waitForTimeout(300);
  const toggle = () => page.keyboard.press('Control+Shift+L');
  const closed = () => page.waitForFunction(() => document.querySelectorAll('#qv-library .qv-librow').length === 0);
  const opened = () => page.waitForFunction(() => document.querySelectorAll('#qv-library .qv-librow').length > 0);
  const field = page.locator('#qv-lib-search');
  const searchButton = page.getByRole('button', { name: 'Search', exact: true });
  // Typed and taken back one key at a time: each key changes what is found.
  const query = 'map 12 research';

  const openRound = async (mark) => {
    await mark('setup');
    await toggle();
    await closed();
    await idle();
    await mark('open');
    await toggle();
    await opened();
    await idle();
    await mark('baseline');
    await page.keyboard.press('Shift');
    await idle();
  };
  const searchRound = async (mark) => {
    await mark('setup');
    await searchButton.click();
    await field.waitFor();
    for (const ch of query) {
      await mark('search');
      await page.keyboard.type(ch);
      await page.waitForTimeout(120);
    }
    for (let i = 0; i < query.length; i++) {
      await mark('search');
      await page.keyboard.press('Backspace');
      await page.waitForTimeout(120);
    }
    await mark('setup');
    await page.keyboard.press('Escape');
    await idle();
  };
  // One untraced round of each warms the page's code up.
  const untraced = async () => undefined;
  await openRound(untraced);
  await searchRound(untraced);

  const trace = await traceInput(browser, page);
  for (let i = 0; i < RUNS; i++) await openRound(trace.mark);
  await searchRound(trace.mark);
  await searchRound(trace.mark);
  const records = await trace.stop();
  if ((await rowCount()) === 0) throw new Error('the sidebar shows no rows');
  const commits = (label) => records.filter((r) => r.label === label && r.type.startsWith('KEY_PRESSED') && r.commitMs !== null).map((r) => r.commitMs);
  for (const label of ['baseline', 'open', 'search']) if (commits(label).length === 0) throw new Error(`no ${label} key made a frame`);
  if (errors.length > 0) throw new Error(errors.join('\n'));
  await page.close();
  return [
    [`sidebar.baseline_frame_ms.${N}`, median(commits('baseline'))],
    [`sidebar.open_ms.${N}`, median(commits('open'))],
    [`sidebar.search_frame_ms.${N}`, median(commits('search'))],
  ];
}
