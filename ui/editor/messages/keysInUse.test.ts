// Keeps the page's code honest: every message key written literally in a lookup call exists.

import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, test } from 'vitest';
import { isMessageKey } from './messages';

const UI_ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..') + sep;

/** `translate('k')`, `t('k')` (the useTranslate function) and both keys of `countText(n, 'a', 'b')`. */
const LOOKUP = /(?<![\w$.])(?:translate|t)\(\s*(['"`])([^'"`$\n]+)\1/g;
const COUNT = /(?<![\w$.])countText\([^,()]+,\s*(['"`])([^'"`$\n]+)\1\s*,\s*(['"`])([^'"`$\n]+)\3/g;

function sourceFiles(dir: string): string[] {
  const files: string[] = [];
  const pending = [dir];
  for (let next = pending.pop(); next !== undefined; next = pending.pop()) {
    for (const entry of readdirSync(next, { withFileTypes: true })) {
      const path = join(next, entry.name);
      if (entry.isDirectory()) {
        if (entry.name !== 'node_modules') pending.push(path);
      } else if (/\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name)) {
        files.push(path);
      }
    }
  }
  return files;
}

function literalKeys(source: string): string[] {
  const keys = [...source.matchAll(LOOKUP)].map((m) => m[2] ?? '');
  for (const m of source.matchAll(COUNT)) keys.push(m[2] ?? '', m[4] ?? '');
  return keys;
}

test('the scan finds literal keys in each call form', () => {
  const source = `translate('a.b'); t("c.d", { n }); x.t('skip'); set('skip'); countText(n, 'e.f', 'g.h'); t(\`i.\${j}\`)`;
  expect(literalKeys(source)).toEqual(['a.b', 'c.d', 'e.f', 'g.h']);
});

test('every literal message key in the page code exists', () => {
  const found: string[] = [];
  const unknown: string[] = [];
  for (const file of sourceFiles(UI_ROOT)) {
    for (const key of literalKeys(readFileSync(file, 'utf8'))) {
      found.push(key);
      if (!isMessageKey(key)) unknown.push(`${file.slice(UI_ROOT.length)}: ${key}`);
    }
  }
  // The lookup module's own literal call shows that the walk reached the sources.
  expect(found).toContain('hist.priorityN');
  expect(unknown).toEqual([]);
});
