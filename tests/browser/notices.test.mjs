// The committed notices file is what the script makes from the lock file and the installed packages.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { DEBIAN_PACKAGES, EXECUTABLE_HEADING, PAGE_HEADING } from '../../scripts/notices.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

function sections(text) {
  const executable = text.indexOf(EXECUTABLE_HEADING);
  assert.ok(text.includes(PAGE_HEADING) && executable > 0, 'both sections are present');
  return { page: text.slice(0, executable), executable: text.slice(executable) };
}

test('third_party/THIRD_PARTY_NOTICES.md is up to date (run `node scripts/notices.mjs`)', () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'notices-'));
  try {
    const fresh = path.join(dir, 'notices.md');
    execFileSync(process.execPath, [path.join(root, 'scripts/notices.mjs'), '--out', fresh]);
    const expected = sections(readFileSync(fresh, 'utf8'));
    const committed = sections(readFileSync(path.join(root, 'third_party/THIRD_PARTY_NOTICES.md'), 'utf8'));
    // The page's part follows the lock file exactly; the Debian copyright texts may change with
    // security updates of the machine, so that part is checked for its list of packages.
    assert.equal(committed.page, expected.page);
    const headings = (part) => [...part.matchAll(/^### (.+)$/gm)].map((m) => m[1]);
    assert.deepEqual(headings(committed.executable), [...DEBIAN_PACKAGES].sort());
    assert.deepEqual(headings(expected.executable), headings(committed.executable));
    for (const name of ['react', 'zustand', 'd3-zoom', 'scheduler']) {
      assert.match(committed.page, new RegExp(`^### ${name} \\S+$`, 'm'), `${name} is listed`);
    }
    assert.doesNotMatch(committed.page, /^### (vitest|typescript|happy-dom|vite|immer|d3-flextree) /m, 'no development-only package');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
