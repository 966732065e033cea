#!/usr/bin/env node
// Writes the notices of every library that the page and the executable ship, with their licence
// texts: the page's npm packages (the production dependencies in package-lock.json, texts from
// their installed licence files) and the Debian libraries the executable links (their copyright
// files). The output is sorted so that the same inputs always give the same file.
//
//   node scripts/notices.mjs [--out FILE]     (default: third_party/THIRD_PARTY_NOTICES.md)

import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const PAGE_HEADING = '## Libraries of the page';
export const EXECUTABLE_HEADING = '## Libraries of the executable';

/** The Debian packages of the libraries that the executable links. */
export const DEBIAN_PACKAGES = [
  'libarchive13',
  'libbrotli1',
  'libcurl4',
  'libglib2.0-0',
  'libgtk-3-0',
  'libsecret-1-0',
  'libsodium23',
  'libsoup-3.0-0',
  'libwebkit2gtk-4.1-0',
  'nlohmann-json3-dev',
];

const LICENCE_FILE = /^(licen[cs]e|copying|notice)([.-].*)?$/i;

/** The page's production packages from the lock file: name, version, declared licence and folder. */
export function pagePackages(root) {
  const lock = JSON.parse(readFileSync(path.join(root, 'package-lock.json'), 'utf8'));
  if (!lock.packages) throw new Error('package-lock.json has no "packages" (lock file version 2 or later needed)');
  const seen = new Map();
  for (const [location, entry] of Object.entries(lock.packages)) {
    // The root project, development-only packages and linked folders are not shipped.
    if (location === '' || entry.dev || entry.devOptional || entry.link) continue;
    const name = entry.name ?? location.slice(location.lastIndexOf('node_modules/') + 'node_modules/'.length);
    const key = `${name}@${entry.version}`;
    if (!seen.has(key)) seen.set(key, { name, version: entry.version, license: entry.license ?? 'unknown', location });
  }
  return [...seen.values()].sort((a, b) => compare(a.name, b.name) || compare(a.version, b.version));
}

/** The licence texts that a package ships, in file-name order; empty when it ships none. */
export function licenceText(root, location) {
  const folder = path.join(root, location);
  if (!existsSync(folder)) return '';
  return readdirSync(folder)
    .filter((file) => LICENCE_FILE.test(file))
    .sort(compare)
    .map((file) => readFileSync(path.join(folder, file), 'utf8').trim())
    .join('\n\n');
}

export function buildNotices(root, docRoot = '/usr/share/doc') {
  const out = [
    '# Third-party notices',
    '',
    'Trellune includes the libraries below. Each is listed with the licence under which it is distributed.',
    '',
    PAGE_HEADING,
    '',
  ];
  for (const pkg of pagePackages(root)) {
    const text = licenceText(root, pkg.location);
    out.push(`### ${pkg.name} ${pkg.version}`, '', `Licence: ${pkg.license}`, '');
    out.push(...(text ? fenced(text) : ['The package ships no licence file; its declared licence is named above.']), '');
  }
  out.push(EXECUTABLE_HEADING, '');
  for (const name of [...DEBIAN_PACKAGES].sort(compare)) {
    const file = path.join(docRoot, name, 'copyright');
    if (!existsSync(file)) throw new Error(`${file} is missing: install the Debian package ${name}`);
    out.push(`### ${name}`, '', ...fenced(readFileSync(file, 'utf8').trim()), '');
  }
  return `${out.join('\n').trimEnd()}\n`;
}

/** A code block whose fence is longer than any run of backticks in the text. */
function fenced(text) {
  const longest = Math.max(0, ...[...text.matchAll(/`+/g)].map((m) => m[0].length));
  const fence = '`'.repeat(Math.max(3, longest + 1));
  return [`${fence}text`, text, fence];
}

/** Plain code-unit order: the same everywhere, whatever the locale. */
function compare(a, b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

function main(argv) {
  const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
  const at = argv.indexOf('--out');
  const out = at >= 0 ? path.resolve(argv[at + 1] ?? '') : path.join(root, 'third_party', 'THIRD_PARTY_NOTICES.md');
  writeFileSync(out, buildNotices(root));
}

if (process.argv[1] && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href) {
  main(process.argv.slice(2));
}
