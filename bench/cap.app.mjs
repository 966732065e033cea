// How large a map the application handles: for maps of N topics with people's titles and notes
// (bench/bigMaps.mjs), each in an application started afresh, the open from the library to its first
// frame, an edit to the frame that shows it, the autosave's longest main-thread task, and the web
// process's peak memory, each beside a baseline from the same run: reading and parsing the map's
// file, a frame with no change, one JSON.stringify of the map, and the web process's memory when
// the application has started. The topic cap is where these stay within 10 s, 100 ms, 200 ms and
// 3 GB. CAP_SIZES (comma-separated) chooses the sizes.
import { mkdirSync, readFileSync, utimesSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { launchApp, makeHome, waitForBoot, webProcess } from '../tests/app/harness.mjs';
import { mapText } from './bigMaps.mjs';
import { longestTask } from './frameTools.mjs';

const print = (name, value, unit = 'ms') => console.log(`BENCH ${name} ${value.toFixed(1)} ${unit}`);
const sizes = (process.env.CAP_SIZES ?? '200000,400000,1000000').split(',').map(Number);
const cap = Number(/export const TOPIC_CAP = ([\d_]+);/.exec(readFileSync('ui/editor/model/limits.ts', 'utf8'))[1].replaceAll('_', ''));

/**
 * The processor time the web process has used, in seconds: its page's own thread (whose id is the
 * process's) and all its threads (the workers among them). On a machine shared with other work the
 * wall-clock figures grow with the load; these show what the work itself takes.
 */
function cpuSeconds(pid) {
  const ticks = (stat) => {
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return Number(fields[11]) + Number(fields[12]);
  };
  return { page: ticks(readFileSync(`/proc/${pid}/task/${pid}/stat`, 'utf8')) / 100, all: ticks(readFileSync(`/proc/${pid}/stat`, 'utf8')) / 100 };
}

/** A figure of /proc/PID/status, in megabytes. */
function statusMb(pid, key) {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith(`${key}:`));
  return Number(line.split(/\s+/)[1]) / 1024;
}

for (const n of sizes) {
  const home = makeHome();
  const maps = path.join(home.dataDir, 'Library', 'Maps');
  mkdirSync(maps, { recursive: true });
  const id = `cap${n}`;
  writeFileSync(path.join(maps, `${id}.trellune`), mapText(id, n, 20, true));
  // Edited long ago: the application opens the latest map at start, and the large one must be read
  // from its file when it is opened, not taken from the maps kept in memory.
  utimesSync(path.join(maps, `${id}.trellune`), new Date(2020, 0, 1), new Date(2020, 0, 1));
  writeFileSync(path.join(maps, 'capsmall.trellune'), mapText('capsmall', 3));
  const app = await launchApp(home);
  try {
    await waitForBoot(app.driver, 300_000);
    await app.driver.manage().setTimeouts({ script: 1_800_000 });
    await app.driver.wait(() => app.driver.executeScript("return window.__qvTest.docId === 'capsmall'"), 300_000);
    const web = webProcess(app);
    const bootMb = statusMb(web, 'VmRSS');
    // In the page: the open, the edits and the saves; the baselines come afterwards, so that what
    // they hold is no part of the application's peak memory.
    const run = (script, ...args) => app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
      const t = window.__qvTest;
      const ipc = window.__TRELLUNE_IPC__;
      const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
      const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const pause = (ms) => new Promise((r) => setTimeout(r, ms));
      ${longestTask}
      (async (...args) => { ${script} })(...${JSON.stringify(args)}).then(done, (e) => done(String(e)));`,
    );
    // A map past the cap is refused when opened: measuring one needs the cap raised, with room for the edits' topics.
    if (n > cap) await app.driver.executeScript('window.__qvTest.setTopicCap(arguments[0])', n + 100);
    const cpuBefore = cpuSeconds(web);
    const opened = await run(
      `const [id] = args;
      await t.openMap('capsmall');
      await frames();
      const s = performance.now();
      if (!(await t.openMap(id))) throw new Error('the map did not open');
      await frames();
      const open = performance.now() - s;
      await pause(3000);
      return open;`,
      id,
    );
    if (typeof opened !== 'number') throw new Error(opened);
    const openMb = statusMb(web, 'VmHWM');
    // Less the three seconds' pause after the open, which costs nothing.
    const cpuOpened = cpuSeconds(web);
    const edited = await run(
      `// An edit of a topic of a branch, and a topic added under it, each to the frame that shows it.
      const branch = t.childIds(t.rootId)[3];
      const leaf = t.childIds(branch)[7];
      const edits = [];
      for (let i = 0; i < 5; i++) {
        let s = performance.now();
        t.dispatch({ type: 'node.setTitle', id: leaf, title: 'Edited title number ' + i + ' of a topic' });
        await frames();
        edits.push(performance.now() - s);
        s = performance.now();
        t.dispatch({ type: 'node.insert', parentId: leaf, node: { id: 'added' + i, parentId: leaf, childIds: [], title: 'A topic added ' + i, tags: [], collapsed: false } });
        await frames();
        edits.push(performance.now() - s);
        await pause(300);
      }
      const saves = [];
      for (let i = 0; i < 3; i++) {
        t.dispatch({ type: 'node.setTitle', id: t.rootId, title: 'Saved ' + i });
        await pause(1500);
        saves.push((await longestTask(() => t.saveNow())).longest);
      }
      return [median(edits), Math.max(...edits), median(saves)];`,
    );
    if (!Array.isArray(edited)) throw new Error(edited);
    const peakMb = statusMb(web, 'VmHWM');
    const bases = await run(
      `const [id] = args;
      const frameBases = [];
      for (let i = 0; i < 5; i++) {
        const s = performance.now();
        await frames();
        frameBases.push(performance.now() - s);
      }
      let s = performance.now();
      const parsed = JSON.parse(await ipc.invoke('library_read', JSON.stringify({ id, dir: '' }), {}));
      const openBase = performance.now() - s;
      const saveBases = [];
      for (let i = 0; i < 3; i++) {
        s = performance.now();
        JSON.stringify(parsed, null, 1);
        saveBases.push(performance.now() - s);
      }
      return [openBase, median(frameBases), median(saveBases)];`,
      id,
    );
    if (!Array.isArray(bases)) throw new Error(bases);
    print(`cap.open_ms.${n}`, opened);
    print(`cap.open_page_cpu_ms.${n}`, 1000 * (cpuOpened.page - cpuBefore.page));
    print(`cap.open_process_cpu_ms.${n}`, 1000 * (cpuOpened.all - cpuBefore.all));
    print(`cap.open_baseline_ms.${n}`, bases[0]);
    print(`cap.edit_ms.${n}`, edited[0]);
    print(`cap.edit_max_ms.${n}`, edited[1]);
    print(`cap.frame_baseline_ms.${n}`, bases[1]);
    print(`cap.autosave_main_ms.${n}`, edited[2]);
    print(`cap.autosave_baseline_ms.${n}`, bases[2]);
    print(`cap.web_open_peak_mb.${n}`, openMb, 'MB');
    print(`cap.web_peak_mb.${n}`, peakMb, 'MB');
    print(`cap.web_boot_mb.${n}`, bootMb, 'MB');
  } finally {
    await app.quit();
  }
}
