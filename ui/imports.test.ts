// The page's imports run one way. A cycle among modules makes their evaluation order depend on which
// one a caller happens to load first (a value read before its module ran is undefined), and makes
// every folder in it hard to read, test or move alone; type-only imports count too, since they tie
// the files together just as firmly for a reader. This walks the page's own sources the way the
// bundler resolves them and names every cycle it finds.
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, describe, expect, it } from 'vitest';

const pageRoot = dirname(fileURLToPath(import.meta.url));

// Statements that start a line (so commented-out code and prose are not read), across line breaks
// for long brace lists; then `import('…')`, whether a lazy load or a type in a position.
const statementFrom = /^(?:import|export)\b[^;]*?\bfrom\s*['"]([^'"]+)['"]/gm;
const bareImport = /^import\s*['"]([^'"]+)['"]/gm;
const importCall = /\bimport\(\s*['"]([^'"]+)['"]\s*\)/g;

function sourcesUnder(root: string): string[] {
  const out: string[] = [];
  const stack = [root];
  while (stack.length) {
    const dir = stack.pop()!;
    for (const e of readdirSync(dir, { withFileTypes: true })) {
      const p = join(dir, e.name);
      if (e.isDirectory()) {
        if (e.name !== 'node_modules') stack.push(p);
      } else if (/\.tsx?$/.test(e.name) && !/\.d\.ts$/.test(e.name)) out.push(p);
    }
  }
  return out.sort();
}

/** Each source file under `root` (relative path) and the sources of ours it imports. */
function importGraph(root: string): Map<string, string[]> {
  const files = sourcesUnder(root);
  const known = new Set(files);
  const graph = new Map<string, string[]>();
  for (const file of files) {
    const text = readFileSync(file, 'utf8');
    const deps = new Set<string>();
    for (const re of [statementFrom, bareImport, importCall]) {
      for (const m of text.matchAll(re)) {
        const lineStart = text.lastIndexOf('\n', m.index) + 1;
        if (/^\s*(\/\/|\/\*|\*)/.test(text.slice(lineStart, m.index))) continue;
        const spec = m[1]!;
        if (!spec.startsWith('.')) continue;
        const base = join(dirname(file), spec.replace(/\?.*$/, ''));
        const hit = [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts'), join(base, 'index.tsx')].find((c) => known.has(c));
        if (hit) deps.add(relative(root, hit));
      }
    }
    graph.set(relative(root, file), [...deps].sort());
  }
  return graph;
}

/** One cycle through each strongly connected group of the graph, as "a → b → a". */
function importCycles(graph: Map<string, string[]>): string[] {
  // Tarjan's algorithm, iterative so a long chain of imports cannot overflow the stack.
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const onStack = new Set<string>();
  const stack: string[] = [];
  const groups: string[][] = [];
  let next = 0;
  for (const start of graph.keys()) {
    if (index.has(start)) continue;
    const work: Array<{ node: string; edge: number }> = [{ node: start, edge: 0 }];
    index.set(start, next);
    low.set(start, next++);
    stack.push(start);
    onStack.add(start);
    while (work.length) {
      const top = work[work.length - 1]!;
      const edges = graph.get(top.node) ?? [];
      if (top.edge < edges.length) {
        const to = edges[top.edge++]!;
        if (!index.has(to)) {
          index.set(to, next);
          low.set(to, next++);
          stack.push(to);
          onStack.add(to);
          work.push({ node: to, edge: 0 });
        } else if (onStack.has(to)) {
          low.set(top.node, Math.min(low.get(top.node)!, index.get(to)!));
        }
        continue;
      }
      work.pop();
      const parent = work[work.length - 1];
      if (parent) low.set(parent.node, Math.min(low.get(parent.node)!, low.get(top.node)!));
      if (low.get(top.node) === index.get(top.node)) {
        const group: string[] = [];
        let n: string;
        do {
          n = stack.pop()!;
          onStack.delete(n);
          group.push(n);
        } while (n !== top.node);
        const selfLoop = (graph.get(top.node) ?? []).includes(top.node);
        if (group.length > 1 || selfLoop) groups.push(group.sort());
      }
    }
  }
  // Name the shortest way round from the group's first file, which is what a reader has to break.
  return groups
    .map((group) => {
      const inGroup = new Set(group);
      const from = group[0]!;
      const back = new Map<string, string>();
      const queue = [from];
      for (let i = 0; i < queue.length; i++) {
        const n = queue[i]!;
        for (const to of graph.get(n) ?? []) {
          if (!inGroup.has(to)) continue;
          if (to === from) {
            const path = [n];
            while (path[0] !== from) path.unshift(back.get(path[0]!)!);
            return [...path, from].join(' → ');
          }
          if (!back.has(to)) {
            back.set(to, n);
            queue.push(to);
          }
        }
      }
      return group.join(' → ');
    })
    .sort();
}

/**
 * The page's folders from the bottom up; a folder imports only from its own layer and those below.
 * The platform (the bridge, files and panels, notices, path helpers, the scheduler) is the bottom;
 * the features stand on it; the shell, which composes them into the page, is the top with the
 * entry module. The editor and the library share a layer: the map file is both the library's
 * stored form and the editor's paste format.
 */
const LAYERS: readonly (readonly string[])[] = [['platform'], ['editor', 'library'], ['assistant', 'updates'], ['shell', '.']];

/** The first folder below `ui`, or "." for a module at its top. */
const folderOf = (file: string): string => (file.includes('/') ? file.slice(0, file.indexOf('/')) : '.');

/** Every import of a module (tests aside: they may drive a feature from above) into a higher layer or an unknown folder. */
function upwardImports(graph: Map<string, string[]>, layers: readonly (readonly string[])[]): string[] {
  const layerOf = (file: string): number => layers.findIndex((l) => l.includes(folderOf(file)));
  const out: string[] = [];
  for (const [file, deps] of graph) {
    if (/\.test\.tsx?$/.test(file)) continue;
    const from = layerOf(file);
    for (const dep of deps) {
      const to = layerOf(dep);
      if (from < 0 || to < 0 || to > from) out.push(`${file} → ${dep}`);
    }
  }
  return out.sort();
}

describe('the page imports', () => {
  it('have no cycle', () => {
    expect(importCycles(importGraph(pageRoot))).toEqual([]);
  });

  it('point down the layers, never up', () => {
    const graph = importGraph(pageRoot);
    expect(LAYERS.flat().sort()).toEqual([...new Set([...graph.keys()].map(folderOf))].sort());
    expect(upwardImports(graph, LAYERS)).toEqual([]);
  });
});

describe('the cycle check', () => {
  const made: string[] = [];
  afterAll(() => {
    for (const dir of made) rmSync(dir, { recursive: true, force: true });
  });
  function folder(files: Record<string, string>): string {
    const root = mkdtempSync(join(tmpdir(), 'imports-'));
    made.push(root);
    for (const [name, text] of Object.entries(files)) {
      mkdirSync(dirname(join(root, name)), { recursive: true });
      writeFileSync(join(root, name), text);
    }
    return root;
  }

  it.each<{ what: string; files: Record<string, string>; cycles: string[] }>([
    {
      what: 'a type-only import closes a cycle',
      files: { 'a.ts': "import type { B } from './b';\nexport type A = B;\n", 'b.ts': "import { a } from './a';\nexport type B = 1;\nexport const b = a;\n" },
      cycles: ['a.ts → b.ts → a.ts'],
    },
    {
      what: 'a folder is read through its index file',
      files: {
        'feature/index.ts': "export { f } from './f';\n",
        'feature/f.ts': "import { low } from '../low';\nexport const f = low;\n",
        'low.ts': "import {\n  f,\n} from './feature';\nexport const low = 1;\nexport const g = f;\n",
      },
      cycles: ['feature/f.ts → low.ts → feature/index.ts → feature/f.ts'],
    },
    {
      what: 'a lazy import and a bare import count',
      files: { 'a.tsx': "import './b';\n", 'b.ts': "export const load = () => import('./c');\n", 'c.ts': "import type { X } from './a.tsx';\nexport type Y = X;\n" },
      cycles: ['a.tsx → b.ts → c.ts → a.tsx'],
    },
    {
      what: 'a module importing itself',
      files: { 'self.ts': "export * from './self';\n" },
      cycles: ['self.ts → self.ts'],
    },
    {
      what: 'prose and comments that read like imports are not imports',
      files: {
        'a.ts': "import { b } from './b';\nexport const a = b;\n",
        'b.ts': "// import { a } from './a';\n/**\n * import('./a') would close a loop\n */\nexport const b = 1;\n",
      },
      cycles: [],
    },
    {
      what: 'a chain and a diamond have none',
      files: {
        'top.ts': "import { l } from './left';\nimport { r } from './right';\nexport const t = l + r;\n",
        'left.ts': "import { base } from './base';\nexport const l = base;\n",
        'right.ts': "import { base } from './base';\nexport const r = base;\n",
        'base.ts': "import { x } from 'some-package';\nexport const base = x;\n",
      },
      cycles: [],
    },
  ])('finds the cycles when $what', ({ files, cycles }) => {
    expect(importCycles(importGraph(folder(files)))).toEqual(cycles);
  });

  it('names each import into a higher layer, and leaves tests and lower imports be', () => {
    const root = folder({
      'platform/ipc.ts': "import { store } from '../feature/store';\nexport const send = store;\n",
      'platform/ipc.test.ts': "import { App } from '../top/App';\n",
      'feature/store.ts': "import type { X } from '../platform/ipc';\nexport const store = 1;\n",
      'feature/view.tsx': "import { App } from '../top/App';\nexport const v = App;\n",
      'top/App.tsx': "import { store } from '../feature/store';\nexport const App = store;\n",
      'main.tsx': "import './top/App';\n",
      'stray/x.ts': "import '../platform/ipc';\n",
    });
    expect(upwardImports(importGraph(root), [['platform'], ['feature'], ['top', '.']])).toEqual([
      'feature/view.tsx → top/App.tsx',
      'platform/ipc.ts → feature/store.ts',
      'stray/x.ts → platform/ipc.ts',
    ]);
  });

  it('names every separate cycle once', () => {
    const root = folder({
      'p/a.ts': "import './b';\n",
      'p/b.ts': "import './a';\nimport '../q/c';\n",
      'q/c.ts': "import './d';\n",
      'q/d.ts': "import './c';\n",
    });
    expect(importCycles(importGraph(root))).toEqual(['p/a.ts → p/b.ts → p/a.ts', 'q/c.ts → q/d.ts → q/c.ts']);
  });
});
