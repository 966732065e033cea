// The title of a map taken from a long one-line title: cutting it must cost what it keeps, not the
// length of the title. Baseline: the same call on a title of the 120 characters it keeps.
import { test } from 'vitest';
import { firstLine } from '../ui/library/mapFile';

function report(name: string, value: number): void {
  process.stdout.write(`BENCH ${name} ${value.toFixed(4)} ms\n`);
}

/** The median time of `fn` over fresh, already built texts. */
function median(texts: string[], fn: (text: string) => string): number {
  const times: number[] = [];
  let kept = 0;
  for (const text of texts) {
    const t0 = performance.now();
    kept += fn(text).length;
    times.push(performance.now() - t0);
  }
  if (kept === 0) throw new Error('nothing kept');
  return times.sort((a, b) => a - b)[Math.floor(texts.length / 2)]!;
}

/** Distinct texts, so that no engine keeps a result of an earlier call, each flat in memory. */
function texts(words: number): string[] {
  return Array.from({ length: 31 }, (_, i) => {
    const text = `${' '.repeat(i % 3)}${'word '.repeat(words)}${i}`;
    text.charCodeAt(text.length >> 1);
    return text;
  });
}

test('firstLine', () => {
  report('mapfile.firstline_ms.1e6', median(texts(200_000), firstLine));
  report('mapfile.firstline_ms.120', median(texts(24), firstLine));
});
