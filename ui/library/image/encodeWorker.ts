// Compresses a raster's strips off the page's main thread (see encode.ts): one worker per image,
// started with the format and the width, fed strips in order, answering once with the zlib stream.
import { StripDeflater, type EncodeAnswer, type EncodeMessage } from './encode';

const scope = globalThis as unknown as {
  onmessage: ((e: MessageEvent<EncodeMessage>) => void) | null;
  postMessage(a: EncodeAnswer, transfer: Transferable[]): void;
  document?: unknown;
};

if (scope.document === undefined && typeof scope.postMessage === 'function') {
  let deflater: StripDeflater | null = null;
  const fail = (e: unknown): void => scope.postMessage({ ok: false, message: e instanceof Error ? e.message : String(e) }, []);
  scope.onmessage = (e) => {
    const m = e.data;
    if (m.kind === 'start') deflater = new StripDeflater(m.format, m.width);
    else if (!deflater) fail(new Error('no image was started'));
    else if (m.kind === 'rows') deflater.push(m.rgba, m.rows);
    else deflater.finish().then((bytes) => scope.postMessage({ ok: true, bytes }, [bytes.buffer]), fail);
  };
}
