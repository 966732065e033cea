// The pan over cross-branch elements that the browser and the application benchmarks both run.
// Each function here runs in the page (given to the page as source), on the 1,011-topic map of ten
// branches of a hundred topics.

/**
 * Adds 1,000 relationships, 200 summaries and 200 boundaries spread over the whole map as one undo
 * step; answers whether the map changed.
 */
export function addExtras() {
  const t = window.__qvTest;
  const branches = t.childIds(t.rootId);
  const leaves = branches.flatMap((b) => t.childIds(b));
  const ops = [];
  // Deterministic pairs spread over the whole map.
  for (let i = 0; i < 1000; i++) {
    const from = leaves[(i * 37) % leaves.length];
    const to = leaves[(i * 37 + 101 + (i % 13) * 59) % leaves.length];
    const relationship = { id: `bench-r${i}`, fromId: from, toId: to, bend: (i % 7) * 10 - 30 };
    if (i % 5 === 0) relationship.label = `link ${i}`;
    if (from !== to) ops.push({ type: 'relationship.set', relationship });
  }
  for (let i = 0; i < 200; i++) {
    const parent = branches[i % branches.length];
    const kids = t.childIds(parent);
    const at = Math.floor(i / branches.length) * 5;
    ops.push({ type: 'summary.set', summary: { id: `bench-s${i}`, parentId: parent, fromId: kids[at], toId: kids[at + 2], title: `Summary ${i}` } });
  }
  for (let i = 0; i < 200; i++) {
    const boundary = { id: `bench-b${i}`, nodeId: leaves[(i * 5 + 3) % leaves.length] };
    if (i % 4 === 0) boundary.label = `Area ${i}`;
    ops.push({ type: 'boundary.set', boundary });
  }
  return t.batch('Bench extras', ops);
}

/**
 * 240 wheel steps over the map, one per frame, back and forth so that the pan stays over the map.
 * Answers the p95 of each frame's work (from its animation frame to the end of its rendering, with
 * `__frames.frameWith`) and of the intervals between the frames' starts, which also hold whatever
 * the engine does off the main thread before it lets the next frame begin.
 */
export async function panFrames() {
  const { frameWith, p95 } = window.__frames;
  const map = document.querySelector('.qv-map');
  const box = map.getBoundingClientRect();
  const clientX = box.left + box.width / 2;
  const clientY = box.top + box.height / 2;
  const wheel = (dx, dy) => map.dispatchEvent(new WheelEvent('wheel', { bubbles: true, cancelable: true, clientX, clientY, deltaX: dx, deltaY: dy }));
  const work = [];
  const starts = [];
  for (let i = 0; i < 240; i++) {
    const sign = Math.floor(i / 60) % 2 === 0 ? 1 : -1;
    work.push(
      await frameWith(() => {
        starts.push(performance.now());
        wheel(12 * sign, 9 * sign);
      }),
    );
  }
  const intervals = starts.slice(1).map((s, i) => s - starts[i]);
  return { work: p95(work), interval: p95(intervals) };
}
