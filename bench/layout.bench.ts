// Layout engine speed on generated maps, each layout beside d3-flextree on the same tree.
import { test } from 'vitest';
import { computeLayout, estimateTopicSize, LAYOUT_KINDS, sourceFromDocument, type TopicSize } from '../ui/editor/layout';
import { baselineTree, flextreePlace } from '../ui/editor/layout/flextreeBaseline';
import { realisticMap } from '../ui/editor/layout/randomMaps';

const SIZES = [1011, 10000, 100000] as const;
const RUNS = 21;
const WARM_UP = 10;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

function report(name: string, ms: number): void {
  process.stdout.write(`BENCH ${name} ${ms.toFixed(2)} ms\n`);
}

test('layout', () => {
  for (const n of SIZES) {
    const map = realisticMap(n, 7);
    // Measured sizes, looked up the way the renderer answers them.
    const measured = new Map<string, TopicSize>();
    for (const id of Object.keys(map.nodes)) {
      const estimate = estimateTopicSize(map.nodes[id]!.title, id === map.rootId ? 0 : 1);
      measured.set(id, { w: estimate.w + 0.4, h: estimate.h + 0.2 });
    }
    const sizeOf = (id: string): TopicSize => measured.get(id) ?? estimateTopicSize(undefined, 1);

    // Baseline: d3-flextree placing the same tree (one sideways placement, no result records),
    // starting from the nested tree it needs. It recurses, so a failure is reported as -1.
    const source = sourceFromDocument(map);
    const runBaseline = (): unknown => flextreePlace(baselineTree(source, map.rootId, sizeOf), false);
    let baselineFails = false;
    try {
      runBaseline();
    } catch {
      baselineFails = true;
    }
    const baselineTimes: number[] = [];
    // The baseline's runs are spread over the same rounds, so that a busy spell of the machine or a
    // pause of the collector falls on it as on the layouts it is compared with; at the largest size,
    // where one of its runs takes many layouts' time, it runs every few rounds.
    const baselineEvery = n >= 100000 ? 3 : 1;

    // Rounds run the five layouts in turn, so that a pause of the collector or of the
    // machine falls on all of them alike; each figure is the median of its rounds.
    const runs = LAYOUT_KINDS.map((kind) => {
      const kindSource = sourceFromDocument({ ...map, layout: kind });
      return { kind, run: (): unknown => computeLayout({ source: kindSource, sizeOf }), times: [] as number[] };
    });
    for (let round = 0; round < WARM_UP + RUNS; round++) {
      for (const entry of runs) {
        const t0 = performance.now();
        entry.run();
        if (round >= WARM_UP) entry.times.push(performance.now() - t0);
      }
      if (!baselineFails && round >= WARM_UP && (round - WARM_UP) % baselineEvery === 0) {
        const t0 = performance.now();
        runBaseline();
        baselineTimes.push(performance.now() - t0);
      }
    }
    for (const { kind, times } of runs) report(`layout.${kind}_ms.${n}`, median(times));
    const baseline = baselineFails ? -1 : median(baselineTimes);
    report(`layout.flextree_ms.${n}`, baseline);
  }
});
