// Starts tests/support/fake-provider.mjs as a child process and resolves to its ports and a stop().
import { spawn } from 'node:child_process';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const script = path.join(path.dirname(fileURLToPath(import.meta.url)), 'fake-provider.mjs');

/** @returns {Promise<{http: number, https: number, proxy: number, ca: string, stop: () => void}>} */
export function startFakeProvider() {
  const child = spawn(process.execPath, [script], { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', (line) => {
      resolve({ ...JSON.parse(line), stop: () => { child.stdin.end(); child.kill(); } });
    });
    child.once('exit', (code) => reject(new Error(`the fake provider exited with ${code}`)));
  });
}
