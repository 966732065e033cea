// scripts/bench.sh on a folder of small stand-in benchmarks: one that hangs, one that fails and one
// that leaves a process behind must neither stop the run nor outlive it.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

const script = path.resolve('scripts/bench.sh');

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

test('every benchmark runs, a hanging or failing one is named, and nothing is left running', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'bench-'));
  const left = path.join(dir, 'left.pid');
  const benches = {
    'a.browser.mjs': `import { spawn } from 'node:child_process';
      import { writeFileSync } from 'node:fs';
      const child = spawn('sleep', ['600'], { stdio: 'ignore' });
      child.unref();
      writeFileSync(${JSON.stringify(left)}, String(child.pid));
      console.log('BENCH a.first 1.000 ms');`,
    'b.browser.mjs': `console.log('BENCH b.partial 2.000 ms'); setInterval(() => {}, 1000);`,
    'c.browser.mjs': `throw new Error('broken benchmark');`,
    'd.browser.mjs': `console.log('BENCH d.last 4.000 ms');`,
  };
  for (const [name, text] of Object.entries(benches)) writeFileSync(path.join(dir, name), text);
  const run = spawn('bash', [script, path.join(dir, 'no-build')], {
    env: { ...process.env, BENCH_DIR: dir, BENCH_TIME_LIMIT: '15' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  let err = '';
  run.stdout.on('data', (d) => (out += d));
  run.stderr.on('data', (d) => (err += d));
  const code = await new Promise((resolve) => run.on('close', resolve));
  assert.equal(code, 1, err);
  assert.deepEqual(out.match(/^BENCH \S+/gm), ['BENCH a.first', 'BENCH b.partial', 'BENCH d.last']);
  assert.match(err, /BENCH-FAILED b\.browser\.mjs: no result within 15 s/);
  assert.match(err, /BENCH-FAILED c\.browser\.mjs: exit status 1/);
  assert.match(err, /did not finish:\n {2}b\.browser\.mjs \(time limit of 15 s\)\n {2}c\.browser\.mjs \(exit status 1\)/);
  assert.equal(alive(Number(readFileSync(left, 'utf8'))), false, 'the process a benchmark left behind was ended');
});
