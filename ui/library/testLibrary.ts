// A library "on disk" for tests: the browser emulation of the native library, filled with folders
// and one-topic maps, on a clock that moves one second per write.
import { documentFromTree } from '../editor/model';
import { BrowserLibrary } from './browserLibrary';
import { writeMapFile } from './mapFile';

export const mapText = (title: string): string => writeMapFile(documentFromTree({ title }));

export async function libraryOnDisk(files: readonly [id: string, dir: string, title: string][], folders: readonly string[] = []): Promise<BrowserLibrary> {
  let t = 1000;
  const lib = new BrowserLibrary(null, () => (t += 1000));
  for (const f of folders) {
    const i = f.lastIndexOf('/');
    await lib.createFolder(i < 0 ? '' : f.slice(0, i), f.slice(i + 1));
  }
  for (const [id, dir, title] of files) await lib.write(id, dir, mapText(title), true);
  return lib;
}
