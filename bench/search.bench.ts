// Cost of one search keystroke over the map (every word in every topic's folded title, notes, tags
// and link, with the folded texts kept per topic record from the keystroke before), and of one more
// character typed on (which narrows the hits before), beside the baseline of one plain pre-order
// walk over the same map reading each title.
import { test } from 'vitest';
import { createTopic, makeDocument, type MapDocument } from '../ui/editor/model';
import { searchTopics } from '../ui/editor/search/searchTopics';

const SIZES = [10000, 100000];
const RUNS = 15;

function report(name: string, value: number): void {
  process.stdout.write(`BENCH ${name} ${value.toFixed(4)} ms\n`);
}

function median(xs: number[]): number {
  const s = xs.slice().sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)]!;
}

/** A root with fan-out 8, breadth-first; every tenth topic has notes with accented words. */
function generate(n: number): MapDocument {
  const topics: { id: string; parentId: string | null; childIds: string[]; title: string; notes?: string }[] = [{ id: 't0', parentId: null, childIds: [], title: 'Root' }];
  for (let i = 1; i < n; i++) {
    const parent = topics[Math.floor((i - 1) / 8)]!;
    const t = { id: `t${i}`, parentId: parent.id, childIds: [], title: `Topic ${i} planning`, ...(i % 10 === 0 ? { notes: `Résumé café ${i}` } : {}) };
    parent.childIds.push(t.id);
    topics.push(t);
  }
  return makeDocument({ id: 'bench', rootId: 't0', nodes: topics.map((t) => createTopic(t)) });
}

function time(fn: () => void): number {
  const start = performance.now();
  fn();
  return performance.now() - start;
}

test('search keystroke', () => {
  for (const n of SIZES) {
    const doc = generate(n);
    const walk = (): void => {
      let chars = 0;
      const stack = [doc.rootId];
      while (stack.length > 0) {
        const t = doc.nodes.get(stack.pop()!)!;
        chars += t.title.length;
        for (let i = t.childIds.length - 1; i >= 0; i--) stack.push(t.childIds[i]!);
      }
      if (chars < 0) throw new Error('unreachable');
    };
    // The first keystroke folds every topic once; later ones reuse the folded texts.
    searchTopics(doc, 'c', null);
    const query = 'cafe resume';
    const first: number[] = [];
    const keys: number[] = [];
    const typedOn: number[] = [];
    const base: number[] = [];
    for (let r = 0; r < RUNS; r++) {
      base.push(time(walk));
      // A copy of the document object (the same topic records) is a map the search has not seen:
      // its first query walks the map. A query the one before cannot narrow scans the texts kept
      // by that walk; one more character typed on narrows the hits before.
      const unseen = { ...doc };
      const at = 1 + (r % (query.length - 1));
      first.push(time(() => searchTopics(unseen, 'zq', null)));
      keys.push(time(() => searchTopics(unseen, query.slice(0, at), null)));
      typedOn.push(time(() => searchTopics(unseen, query.slice(0, at + 1), null)));
    }
    report(`search.first_ms.${n}`, median(first));
    report(`search.topics_ms.${n}`, median(keys));
    report(`search.typed_on_ms.${n}`, median(typedOn));
    report(`search.walk_baseline_ms.${n}`, median(base));
  }
});
