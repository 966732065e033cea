// Files that nobody here wrote: each imports with the topics an independent reader finds in it.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { basename, join } from 'node:path';
import { beforeAll, describe, expect, test } from 'vitest';
import { importTree } from './importBytes';
import { walkTree, type InterchangeTree } from './tree';

// Gathered by the set-up (scripts/install-deps.sh, which `make test` runs first), never while a test runs.
const SAMPLES = 'build/samples';
type Row = [number | null, string | null, string | null, string | null, string[], number | null, string | null];

beforeAll(() => {
  if (!existsSync(join(SAMPLES, '.complete'))) {
    throw new Error(`the sample files are missing from ${SAMPLES}: run \`make deps\` (or scripts/fetch-samples.sh) first`);
  }
});

const files = (kind: string) => readdirSync(join(SAMPLES, kind)).filter((f) => !f.startsWith('.')).map((f) => join(SAMPLES, kind, f));
/** What the independent reader finds in each file; one run for all files of a kind. */
const independent = (kind: string, list: string[]): Record<string, Row[] | null> =>
  JSON.parse(execFileSync('python3', ['tests/samples/outline.py', kind, ...list], { maxBuffer: 64 << 20 }).toString()) as Record<string, Row[] | null>;

/** Our topics as rows, without the root that the import adds over several top topics. */
function rows(tree: InterchangeTree, added: boolean): Row[] {
  const out: Row[] = [];
  walkTree(tree.root, (t, depth) => {
    const task = t.task ? (t.task.checked ? 'done' : `${t.task.progress ?? 0}`) : null;
    out.push([depth - (added ? 1 : 0), t.title, t.notes ?? null, t.href ?? null, t.tags ?? [], t.priority ?? null, task]);
  });
  return added ? out.slice(1) : out;
}

describe('real files', () => {
  test('OPML feed lists and test files: every outline, with its title, note and link', () => {
    const all = files('opml');
    expect(all.length).toBeGreaterThan(20);
    const found = independent('opml', all);
    for (const file of all) {
      const want = found[file]!;
      const run = () => importTree(file, readFileSync(file));
      if (want === null) {
        // Not well-formed: a clear error, never a partial map.
        expect(run, file).toThrow();
        continue;
      }
      const tree = run();
      const top = want.filter((r) => r[0] === 0).length;
      const got = rows(tree, top !== 1).map((r) => r.slice(0, 4));
      expect([file, got.length], file).toEqual([file, want.length]);
      expect(got, file).toEqual(want.map((r) => r.slice(0, 4)));
    }
  }, 180_000);

  test('workbooks written by another program: topics, notes, labels, markers and summaries', () => {
    const found = independent('xmind', files('xmind'));
    for (const file of files('xmind')) {
      const want = found[file]!;
      const tree = importTree(file, readFileSync(file));
      const got = rows(tree, false).map((r) => [r[0], r[1], r[2], r[3], r[4], r[5], r[6]]);
      const taskOf = (m: string | null) => (m === null ? null : m === 'task-done' ? 'done' : String({ 'task-start': 0, 'task-quarter': 25, 'task-half': 50, 'task-3quar': 75 }[m]));
      expect(got, file).toEqual(want.map((r) => [r[0], r[1], r[2], r[3], r[4], r[5], taskOf(r[6])]));
    }
    const features = importTree('features.xmind', readFileSync(join(SAMPLES, 'xmind', 'features.xmind')));
    expect(features.summaries).toEqual([{ parent: features.root.children[0]!.key, fromIndex: 0, toIndex: 1, title: 'Both' }]);
  }, 180_000);

  test('READMEs as Markdown: one topic per heading and list item', () => {
    const all = files('markdown');
    expect(all.length).toBeGreaterThan(5);
    const found = independent('markdown', all);
    for (const file of all) {
      const want = found[file]!.length;
      const tree = importTree(file, readFileSync(file));
      let count = 0;
      walkTree(tree.root, () => count++);
      // A file of one top topic is that topic; any other shape gets a root named after the file.
      const added = count === want + 1 && tree.root.title === basename(file, '.md');
      expect([file, count], file).toEqual([file, want === 0 || added ? want + 1 : want]);
    }
  }, 180_000);
});
