// The installed tree (`make install`, which is cmake --install of the build): the desktop entry's
// icon is there under the name its Icon= line gives, as a scalable SVG and as a 256 px PNG showing
// the same picture as an independent rendering of the SVG (rsvg-convert).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { decodePng, pictureDifference } from '../support/png.mjs';

// The build folder of the executable the application tests run.
const build = path.dirname(process.env.TRELLUNE_BIN ?? path.resolve('build/trellune'));

test('the installed tree holds the desktop entry and its icon, scalable and 256 px', (t) => {
  const prefix = mkdtempSync(path.join(tmpdir(), 'trellune-install-'));
  t.after(() => rmSync(prefix, { recursive: true, force: true }));
  execFileSync('cmake', ['--install', build, '--prefix', prefix], { stdio: 'ignore' });
  const share = path.join(prefix, 'share');
  const entry = readFileSync(path.join(share, 'applications', 'app.trellune.desktop.desktop'), 'utf8');
  const name = /^Icon=(.+)$/m.exec(entry)?.[1];
  assert.equal(name, 'app.trellune.desktop');

  const svg = path.join(share, 'icons', 'hicolor', 'scalable', 'apps', `${name}.svg`);
  execFileSync('xmllint', ['--noout', svg]);
  const png = decodePng(readFileSync(path.join(share, 'icons', 'hicolor', '256x256', 'apps', `${name}.png`)));
  assert.deepEqual([png.width, png.height], [256, 256]);
  const reference = decodePng(execFileSync('rsvg-convert', ['-w', '256', '-h', '256', svg]));
  assert.ok(pictureDifference(png, reference) <= 3, `the PNG differs from the SVG by ${pictureDifference(png, reference)}`);
  // A picture, not an empty or a plain square: transparent corners around an opaque middle.
  assert.equal(png.rgba[3], 0);
  assert.equal(png.rgba[(128 * 256 + 128) * 4 + 3], 255);
});
