// The longest main-thread task of the page while a 100,000-topic OPML file is imported into the
// library (read, converted and stored as a new map): a message loop in the page notes the longest gap
// between two of its turns. The time to open the new map afterwards is printed beside it.
import { launchApp, makeHome, waitForBoot } from '../tests/app/harness.mjs';

const home = makeHome();
const app = await launchApp(home);
try {
  await waitForBoot(app.driver);
  await app.driver.manage().setTimeouts({ script: 590_000 });
  const result = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    (async () => {
      const parts = ['<?xml version="1.0" encoding="UTF-8"?>\\n<opml version="2.0"><head><title>Big</title></head><body><outline text="Root">'];
      for (let b = 0; b < 12500; b++) {
        parts.push('<outline text="Branch ' + b + '">');
        for (let l = 0; l < 7; l++) parts.push('<outline text="Leaf ' + b + '.' + l + '" _note="note"/>');
        parts.push('</outline>');
      }
      parts.push('</outline></body></opml>');
      const bytes = new TextEncoder().encode(parts.join('\\n'));
      await new Promise((r) => setTimeout(r, 0));
      const maps = window.__qvTest.mapIds.length;
      let last = performance.now();
      let longest = 0;
      let stored = 0;
      const t0 = performance.now();
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        const now = performance.now();
        longest = Math.max(longest, now - last);
        last = now;
        // The import ends when the new map is in the library; opening it is the map view's work.
        if (window.__qvTest.mapIds.length > maps) stored = now - t0;
        else channel.port2.postMessage(0);
      };
      channel.port2.postMessage(0);
      const id = await window.__qvTest.importFile('big.opml', bytes);
      done({ id, longest, stored, total: performance.now() - t0 });
    })().catch((e) => done({ error: String(e) }));`);
  if (!result || result.error || !result.id) throw new Error(`import failed: ${JSON.stringify(result)}`);
  console.log(`BENCH import.longest_task_ms.100000 ${result.longest.toFixed(1)} ms`);
  console.log(`BENCH import.app_stored_ms.100000 ${result.stored.toFixed(1)} ms`);
  console.log(`BENCH import.app_opened_ms.100000 ${result.total.toFixed(1)} ms`);
} finally {
  await app.quit();
}
