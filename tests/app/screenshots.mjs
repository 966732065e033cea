// Screenshots of the real application's whole window on the virtual screen (GTK menu bar and web
// view alike, which WebDriver's own screenshot of the page does not show), kept as test artifacts.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';

/** Where the application tests keep their screenshots (git-ignored). */
export const appArtifacts = path.resolve('test-artifacts', 'app');

/**
 * Saves the window that `driver` drives as test-artifacts/app/<name>.png once the page has painted
 * twice more; answers the file's path.
 */
export async function windowScreenshot(driver, name) {
  await driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
  mkdirSync(appArtifacts, { recursive: true });
  const file = path.join(appArtifacts, `${name}.png`);
  const title = await driver.getTitle();
  execFileSync('python3', [path.resolve('tests/app/window_shot.py'), title, file]);
  return file;
}
