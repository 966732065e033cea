// Chat panel speed in Chromium: the p95 of frame intervals while a long answer streams into the
// panel at 100 events a second from the fake provider, with 200 earlier messages shown, beside the
// p95 of idle frame intervals of the same page measured in the same run; and the p95 of the page's
// work in each of those frames (from the frame's start to the end of its rendering), which shows
// how far within a frame the stream keeps the page when the intervals are all one frame long.
import { browserBench } from './browserBench.mjs';
import { recordFrames } from './frameTimes.mjs';
import { frameTools } from './frameTools.mjs';
import { p95 } from './inputLatency.mjs';
import { startFakeProvider } from '../tests/support/start-fake-provider.mjs';

const fake = await startFakeProvider();
await browserBench('chat', [['stream', stream]], { limitMs: 300_000, cleanup: () => fake.stop() });

async function stream({ open }) {
  const { page, errors } = await open('fixture=sample');
  await page.waitForSelector('[data-status="ready"] .qv-node');
  await page.evaluate((base) => window.__qvTest.assistant.saveKey('custom', 'sk-bench-key', base, [{ id: 'model-a', label: 'Model A' }]),
    `http://127.0.0.1:${fake.http}/long`);
  await page.evaluate(() => {
    const messages = [];
    for (let i = 0; i < 100; i += 1) {
      messages.push({ role: 'user', content: [{ type: 'text', text: `Question ${i}` }], meta: { display: { text: `Question ${i}`, attachments: [] } } });
      messages.push({ role: 'assistant', content: [{ type: 'text', text: `- point ${i}\n- **another** point\n\nA paragraph of answer ${i}.` }] });
    }
    window.__qvTest.assistant.load({ version: 1, activeId: 'c', conversations: [{ id: 'c', model: 'model-a', provider: 'custom', messages }] });
    window.__qvTest.runAction('view.chat');
  });
  await page.waitForSelector('.qv-chat__bubble--user');
  // Both frame helpers use window.__frames: keep the work recorder before the interval one replaces it.
  await page.evaluate(frameTools);
  await page.evaluate(() => { window.__recordWork = window.__frames.recordFrameWork; });
  const startWork = () => { window.__stopWork = window.__recordWork(); };
  await page.evaluate(recordFrames);
  await page.evaluate(startWork);
  await page.waitForFunction(() => window.__frames.length > 240);
  const idle = await page.evaluate(() => window.__stopFrames());
  const idleWork = await page.evaluate(() => window.__stopWork());
  await page.evaluate(recordFrames);
  await page.evaluate(startWork);
  await page.evaluate(() => window.__qvTest.assistant.send('Tell me more'));
  await page.waitForFunction(() => window.__qvTest.assistant.state().status === 'idle', null, { timeout: 120_000 });
  const streaming = await page.evaluate(() => window.__stopFrames());
  const streamingWork = await page.evaluate(() => window.__stopWork());
  const shown = await page.evaluate(() => document.querySelectorAll('.qv-chat__bubble').length);
  if (shown < 201) throw new Error(`only ${shown} bubbles shown`);
  if (errors.length > 0) throw new Error(errors.join('; '));
  return [
    ['chat.idle_frame_p95_ms', p95(idle)],
    ['chat.stream_frame_p95_ms', p95(streaming)],
    ['chat.stream_frame_ratio', p95(streaming) / p95(idle), 'x'],
    ['chat.idle_frame_work_p95_ms', p95(idleWork)],
    ['chat.stream_frame_work_p95_ms', p95(streamingWork)],
  ];
}
