// Import and export of every outline format at 100,000 and 10,000 topics, and copying the whole map
// to the clipboard, each beside the bare work it cannot avoid: the XML parser alone on the same text,
// unzipping plus one JSON parse, splitting the text into trimmed lines, one JSON.stringify. The floor
// (making the new map's records alone) shows how near those baselines any reader can come.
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

function report(name: string, value: number): void {
  process.stdout.write(`BENCH ${name} ${value.toFixed(1)} ms\n`);
}

function median(run: () => void, times: number): number {
  const xs: number[] = [];
  for (let i = 0; i < times; i++) {
    const t0 = performance.now();
    run();
    xs.push(performance.now() - t0);
  }
  return xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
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

  const opml = exportOpml(tree);
  const parser = new XMLParser({ preserveOrder: true, ignoreAttributes: false, attributeNamePrefix: '', parseTagValue: false, parseAttributeValue: false, processEntities: false, trimValues: false, maxNestedTags: 20_000 });
  const xmlBaseline = (text: string) => median(() => parser.parse(text), 3);
  report('import.opml_baseline_ms.100000', xmlBaseline(opml));
  const opmlBytes = enc.encode(opml);
  report('import.opml_ms.100000', median(() => importBytes('big.opml', opmlBytes), 3));

  const mm = exportFreeMind(tree);
  report('import.freemind_baseline_ms.100000', xmlBaseline(mm));
  const mmBytes = enc.encode(mm);
  report('import.freemind_ms.100000', median(() => importBytes('big.mm', mmBytes), 3));

  const xmind = exportXMind(tree);
  report('import.xmind_baseline_ms.100000', median(() => JSON.parse(new TextDecoder().decode(unzipSync(xmind)['content.json'])), 3));
  report('import.xmind_ms.100000', median(() => importBytes('big.xmind', xmind), 3));

  const md = exportMarkdown(tree, 'Image');
  report('import.markdown_baseline_ms.100000', median(() => md.split('\n').map((l) => l.trim()), 3));
  const mdBytes = enc.encode(md);
  report('import.markdown_ms.100000', median(() => importBytes('big.md', mdBytes), 3));

  const small = documentToTree(generate(10_000));
  report('export.opml_ms.10000', median(() => exportOpml(small), 5));
  report('export.freemind_ms.10000', median(() => exportFreeMind(small), 5));
  report('export.xmind_ms.10000', median(() => exportXMind(small), 5));
  report('export.markdown_ms.10000', median(() => exportMarkdown(small, 'Image'), 5));
  report('export.text_ms.10000', median(() => exportText(small, 'Image'), 5));

  const all = [...big.nodes.values()];
  report('clipboard.copy_root_baseline_ms.100000', median(() => JSON.stringify(all), 5));
  report(
    'clipboard.copy_root_ms.100000',
    median(() => {
      const p = copyPayload(big, [big.rootId]);
      payloadJson(p);
      payloadText(p);
    }, 5),
  );

  // The least any reader must do, whatever the format: a topic record of the model's shape, a new
  // identifier and the table, for as many topics. Measured last, so its garbage slows nothing above.
  report('import.floor_ms.100000', median(() => floorDocument(big.nodes.size), 3));
});
