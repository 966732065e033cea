// The assistant's change applier in Chromium, to the painted frame: 200 operations of the model
// (100 topics added, 100 renamed) applied to the 10,000-topic map as a turn applies them — checked
// on a scratch store, dispatched as one step, the touched topics pulsing and revealed — until the
// frame showing them is painted, beside the same edits dispatched straight to the store as one step.
import { browserBench } from './browserBench.mjs';
import { frameTools } from './frameTools.mjs';
import { median } from './inputLatency.mjs';

const RUNS = 7;

await browserBench('assistant', [['apply', apply]]);

async function apply({ open }) {
  const { page, errors } = await open('fixture=big10000', frameTools);
  await page.waitForSelector('[data-status="ready"] .qv-map .qv-node', { timeout: 300_000 });
  await page.evaluate(() => document.fonts.ready);
  const plan = await page.evaluate(() => {
    const ids = window.__qvTest.topics().map((t) => t.id);
    const request = { label: 'Bench', ops: [] };
    const edits = [];
    for (let i = 0; i < 100; i += 1) {
      const parentId = ids[1 + i];
      request.ops.push({ op: 'add_node', id: `new:${i}`, parentId, afterId: null, title: `Added ${i}`, notes: null, tags: [], priority: null, task: null });
      edits.push({ type: 'node.insert', parentId, node: { id: `bench${i}`, parentId, childIds: [], title: `Added ${i}`, tags: [], collapsed: false } });
      const renamed = ids[2000 + i];
      request.ops.push({ op: 'set_title', id: renamed, title: `Renamed ${i}` });
      edits.push({ type: 'node.setTitle', id: renamed, title: `Renamed ${i}` });
    }
    return { request, edits };
  });
  // Between runs: the step undone and the view at rest for a moment.
  const rest = () => page.evaluate(async () => {
    window.__qvTest.runAction('edit.undo');
    for (let i = 0; i < 30; i += 1) await new Promise((r) => requestAnimationFrame(r));
  });
  const applied = [];
  const direct = [];
  for (let run = 0; run < RUNS; run += 1) {
    applied.push(await page.evaluate((request) => window.__frames.untilPainted(() => {
      if (!window.__qvTest.assistant.apply(request)) throw new Error('the changes were not applied');
    }), plan.request));
    await rest();
    direct.push(await page.evaluate((edits) => window.__frames.untilPainted(() => window.__qvTest.batch('Bench', edits)), plan.edits));
    await rest();
  }
  if (errors.length > 0) throw new Error(errors.join('; '));
  return [
    ['assistant.apply_ms.200ops.10000', median(applied)],
    ['assistant.apply_baseline_ms.200ops.10000', median(direct)],
  ];
}
