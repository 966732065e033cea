// A certificate authority of the tests' own, made with openssl in a temporary folder, and a server
// certificate it signed for 127.0.0.1, localhost and the fake host names. Clients are handed `ca`.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

/**
 * `ips`: further loopback addresses the certificate names.
 * @returns {{key: Buffer, cert: Buffer, ca: string}}
 */
export function makeCertificates(dir = mkdtempSync(path.join(os.tmpdir(), 'trellune-ca-')), ips = []) {
  const run = (...args) => execFileSync('openssl', args, { cwd: dir, stdio: ['ignore', 'ignore', 'pipe'] });
  run('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=Trellune Test Authority',
    '-keyout', 'ca.key', '-out', 'ca.pem');
  run('req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=fake-provider.test', '-keyout', 'server.key', '-out', 'server.csr');
  writeFileSync(path.join(dir, 'ext.cnf'),
    `subjectAltName=DNS:fake-provider.test,DNS:other-provider.test,DNS:localhost,IP:127.0.0.1${ips.map((ip) => `,IP:${ip}`).join('')}\n`);
  run('x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-days', '2',
    '-extfile', 'ext.cnf', '-out', 'server.pem');
  return { key: readFileSync(path.join(dir, 'server.key')), cert: readFileSync(path.join(dir, 'server.pem')),
    ca: path.join(dir, 'ca.pem') };
}
