// Import and export of every outline format at 100,000 and 10,000 topics, and copying the whole map
// to the clipboard, each beside the bare work it cannot avoid: the XML parser alone on the same text,
// unzipping plus one JSON parse, splitting the text into trimmed lines, one JSON.stringify. The floor
// (making the new map's records alone) shows how near those baselines any reader can come.
//
// Every figure is timed alike so that a ratio of two of them means something: each run starts from a
// full collection (so it pays for its own garbage, collections inside it included, and for none left
// by the runs before), and the runs are taken in rounds, one of each figure a round, so that a change
// in the machine's load falls on baselines, floor and imports alike. A figure is the median of its rounds.
import { setFlagsFromString } from 'node:v8';
import { runInNewContext } from 'node:vm';
import { unzipSync } from 'fflate';
import { XMLParser } from 'fast-xml-parser';
import { test } from 'vitest';
import { copyPayload, payloadJson, payloadText } from '../ui/editor/clipboard/payload';
import { createTopic, makeDocument, makeWholeDocument, newId, type MapDocument, type Topic } from '../ui/editor/model';
import { exportFreeMind } from '../ui/library/interchange/freemind';
import { importBytes } from '../ui/library/interchange/importBytes';
import { exportMarkdown, exportText } from '../ui/library/interchange/markdown';
import { exportOpml } from '../ui/library/interchange/opml';
import { documentToTree } from '../ui/library/interchange/tree';
import { exportXMind } from '../ui/library/interchange/xmind';

const ROUNDS = 7;

// The engine drops the code it made for a kind of object two full collections after the last object
// of that kind has gone. A round makes some twenty, most of them the benchmark's own, so without this
// every figure's code would be thrown away and made again in every run, as no user's import sees.
setFlagsFromString('--retain-maps-for-n-gc=100000');
setFlagsFromString('--expose-gc');
// A context made after the flag has the engine's collector as its `gc`.
const collect = runInNewContext('gc') as () => void;

function report(name: string, value: number): void {
  process.stdout.write(`BENCH ${name} ${value.toFixed(1)} ms\n`);
}

interface Figure {
  readonly name: string;
  readonly run: () => unknown;
}

/** Runs every figure once a round, each after a full collection, and reports the median of each. */
function measure(figures: readonly Figure[], rounds: number): void {
  const times = figures.map((): number[] => []);
  let kept: unknown;
  for (let r = 0; r < rounds; r++) {
    figures.forEach((f, i) => {
      kept = undefined;
      collect();
      const t0 = performance.now();
      // Kept until the next collection, so that the engine cannot drop the work as unused.
      kept = f.run();
      times[i]!.push(performance.now() - t0);
    });
  }
  void kept;
  figures.forEach((f, i) => report(f.name, times[i]!.sort((a, b) => a - b)[Math.floor(rounds / 2)]!));
}

/** A map of n topics, fan-out 8 breadth first, with notes, tasks, tags and links sprinkled in. */
function generate(n: number): MapDocument {
  const nodes: Topic[] = [];
  const childIds: string[][] = [];
  for (let i = 0; i < n; i++) {
    childIds.push([]);
    const parent = i === 0 ? null : Math.floor((i - 1) / 8);
    if (parent !== null) childIds[parent]!.push(`t${i}`);
  }
  for (let i = 0; i < n; i++) {
    nodes.push(
      createTopic({
        id: `t${i}`,
        parentId: i === 0 ? null : `t${Math.floor((i - 1) / 8)}`,
        childIds: childIds[i]!,
        title: `Topic ${i} & more`,
        tags: i % 10 === 0 ? ['tag'] : [],
        ...(i % 7 === 0 ? { notes: `Note of ${i}\nsecond line` } : {}),
        ...(i % 5 === 0 ? { task: { checked: i % 2 === 0 } } : {}),
        ...(i % 11 === 0 ? { href: `https://example.org/${i}` } : {}),
      }),
    );
  }
  return makeDocument({ id: 'bench', rootId: 't0', nodes });
}

/** A new map of n topics under one root, records built directly with nothing read from a file. */
function floorDocument(n: number): MapDocument {
  const rootId = newId();
  const nodes = new Array<Topic>(n);
  for (let i = 0; i < n; i++) {
    nodes[i] = { id: i === 0 ? rootId : newId(), parentId: i === 0 ? null : rootId, childIds: [], title: 'x', tags: [], collapsed: false };
  }
  return makeWholeDocument({ id: newId(), rootId, nodes });
}

const enc = new TextEncoder();

test('exchange', () => {
  const big = generate(100_000);
  const tree = documentToTree(big);
  const small = documentToTree(generate(10_000));
  const all = [...big.nodes.values()];

  const parser = new XMLParser({ preserveOrder: true, ignoreAttributes: false, attributeNamePrefix: '', parseTagValue: false, parseAttributeValue: false, processEntities: false, trimValues: false, maxNestedTags: 20_000 });
  const opml = exportOpml(tree);
  const opmlBytes = enc.encode(opml);
  const mm = exportFreeMind(tree);
  const mmBytes = enc.encode(mm);
  const xmind = exportXMind(tree);
  const md = exportMarkdown(tree, 'Image');
  const mdBytes = enc.encode(md);

  measure(
    [
      { name: 'import.opml_baseline_ms.100000', run: () => parser.parse(opml) },
      { name: 'import.opml_ms.100000', run: () => importBytes('big.opml', opmlBytes) },
      { name: 'import.freemind_baseline_ms.100000', run: () => parser.parse(mm) },
      { name: 'import.freemind_ms.100000', run: () => importBytes('big.mm', mmBytes) },
      { name: 'import.xmind_baseline_ms.100000', run: () => JSON.parse(new TextDecoder().decode(unzipSync(xmind)['content.json'])) },
      { name: 'import.xmind_ms.100000', run: () => importBytes('big.xmind', xmind) },
      { name: 'import.markdown_baseline_ms.100000', run: () => md.split('\n').map((l) => l.trim()) },
      { name: 'import.markdown_ms.100000', run: () => importBytes('big.md', mdBytes) },
      { name: 'export.opml_ms.10000', run: () => exportOpml(small) },
      { name: 'export.freemind_ms.10000', run: () => exportFreeMind(small) },
      { name: 'export.xmind_ms.10000', run: () => exportXMind(small) },
      { name: 'export.markdown_ms.10000', run: () => exportMarkdown(small, 'Image') },
      { name: 'export.text_ms.10000', run: () => exportText(small, 'Image') },
      { name: 'clipboard.copy_root_baseline_ms.100000', run: () => JSON.stringify(all) },
      {
        name: 'clipboard.copy_root_ms.100000',
        run: () => {
          const p = copyPayload(big, [big.rootId]);
          return [payloadJson(p), payloadText(p)];
        },
      },
      // The least any reader must do, whatever the format: a topic record of the model's shape, a new
      // identifier and the table, for as many topics.
      { name: 'import.floor_ms.100000', run: () => floorDocument(big.nodes.size) },
    ],
    ROUNDS,
  );
});
