// Input latency from the browser's own trace: for every input event, the time from the event's
// creation to the end of the commit of the first frame that shows its effect (the page's work is
// done then; the rest is raster and compositing) and to that frame's presentation on screen.
// A page-side clock cannot tell when a frame was committed: a message posted from an animation
// frame waits behind the next frame while anything animates.

/** Starts a trace of input events; `mark(name)` labels the events that follow until the next mark. */
export async function traceInput(browser, page) {
  await browser.startTracing(page, { categories: ['input', 'benchmark', 'blink.user_timing'] });
  return {
    mark: (name) => page.evaluate((label) => performance.mark(`qv-bench:${label}`), name),
    /** Stops the trace; answers one record per input event: label, type, commitMs, presentMs. */
    async stop() {
      const buffer = await browser.stopTracing();
      return latencies(JSON.parse(buffer.toString('utf8')).traceEvents);
    },
  };
}

function latencies(events) {
  const sorted = [...events].sort((a, b) => a.ts - b.ts);
  const marks = sorted.filter((e) => typeof e.name === 'string' && e.name.startsWith('qv-bench:'));
  const labelAt = (ts) => {
    let label = null;
    for (const m of marks) {
      if (m.ts > ts) break;
      label = m.name.slice('qv-bench:'.length);
    }
    return label;
  };
  const byId = new Map();
  for (const e of sorted) {
    if (e.ph !== 'b' && e.ph !== 'e') continue;
    const id = e.id2?.local ?? e.id2?.global ?? e.id;
    if (id === undefined) continue;
    let group = byId.get(id);
    if (!group) byId.set(id, (group = []));
    group.push(e);
  }
  const out = [];
  for (const group of byId.values()) {
    // An identifier can be reused: each EventLatency begin opens a record until its end.
    let open = null;
    let commitEnd = null;
    for (const e of group) {
      if (e.name === 'EventLatency' && e.ph === 'b') {
        open = e;
        commitEnd = null;
      } else if (open && e.name === 'Commit' && e.ph === 'e') {
        commitEnd = e.ts;
      } else if (open && e.name === 'EventLatency' && e.ph === 'e') {
        out.push({
          label: labelAt(open.ts),
          type: open.args?.event_latency?.event_type ?? 'unknown',
          commitMs: commitEnd === null ? null : (commitEnd - open.ts) / 1000,
          presentMs: (e.ts - open.ts) / 1000,
        });
        open = null;
      }
    }
  }
  return out;
}

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
export const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * 0.95))];
