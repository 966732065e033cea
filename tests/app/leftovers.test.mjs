// Temporary files of a save killed half-way are removed when the application starts, and only those:
// a file of the same kind whose writer still runs stays.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { launchApp, makeHome, waitForBoot } from './harness.mjs';

test('a killed save leaves nothing behind once the application starts again', async () => {
  const home = makeHome();
  const maps = path.join(home.dataDir, 'Library', 'Maps', 'Work');
  mkdirSync(maps, { recursive: true });
  // A process that has ended, and one that runs (this test, which began before the file was written).
  const ended = spawnSync('true').pid;
  const stale = path.join(maps, `.m1.trellune.${ended}-123456.tmp`);
  const live = path.join(maps, `.m2.trellune.${process.pid}-654321.tmp`);
  writeFileSync(stale, Buffer.alloc(4 << 20, 'x'));
  writeFileSync(live, 'still being written');
  const app = await launchApp(home);
  try {
    await waitForBoot(app.driver);
    await app.driver.wait(() => !existsSync(stale), 30_000);
    assert.ok(existsSync(live));
  } finally {
    await app.quit();
  }
});
