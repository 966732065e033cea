// Files attached to a message: what kind each is, the content block it becomes, and the limits of
// one message (8 files, 5 images, 25 MiB in all; a PDF at most 20 MiB, a text file 200 KiB).
import { newId } from '../editor/model';
import type { ContentBlock } from './content';
import { encodeImage } from '../library/imageCodec';
import { toBase64 } from '../library/interchange/bytes';

export type AttachmentKind = 'image' | 'pdf' | 'text';
export type AttachmentError = 'Unsupported' | 'Unreadable' | 'Too large' | 'Too many' | 'Over 25 MB';

export interface Attachment {
  readonly id: string;
  readonly name: string;
  readonly size: number;
  readonly kind: AttachmentKind;
  readonly block: ContentBlock | null;
  readonly error?: AttachmentError;
  readonly thumb?: string;
}

export const LIMITS = { count: 8, images: 5, total: 26_214_400, pdf: 20_971_520, text: 204_800 } as const;
export const ATTACHMENT_EXTENSIONS = ['png', 'jpg', 'jpeg', 'gif', 'webp', 'heic', 'bmp', 'pdf', 'txt', 'md', 'markdown', 'csv', 'json', 'opml'] as const;
const IMAGE_EXT = new Set(['png', 'jpg', 'jpeg', 'gif', 'webp', 'heic', 'bmp']);
const TEXT_EXT = new Set(['txt', 'md', 'markdown', 'csv', 'json', 'opml']);

export function attachmentKind(name: string, mime: string): AttachmentKind | null {
  const dot = name.lastIndexOf('.');
  const ext = dot >= 0 ? name.slice(dot + 1).toLowerCase() : '';
  if (mime.startsWith('image/') || IMAGE_EXT.has(ext)) return 'image';
  if (mime === 'application/pdf' || ext === 'pdf') return 'pdf';
  if (mime.startsWith('text/') || mime === 'application/json' || TEXT_EXT.has(ext)) return 'text';
  return null;
}

/** An image scaled to at most `side` pixels on its longer side, as a data URL (topic images' encoder). */
async function drawImage(bytes: Uint8Array, mime: string, side: number, type: string, quality: number): Promise<string> {
  return (await encodeImage(new Blob([bytes as BlobPart], { type: mime }), side, type, quality)).src;
}

export async function makeAttachment(file: { name: string; bytes: Uint8Array; mime: string }): Promise<Attachment> {
  const kind = attachmentKind(file.name, file.mime);
  const base = { id: newId(), name: file.name, size: file.bytes.length };
  if (kind === null) return { ...base, kind: 'text', block: null, error: 'Unsupported' };
  try {
    if (kind === 'image') {
      const jpeg = /jpe?g|heic/i.test(file.mime) || /\.(jpe?g|heic)$/i.test(file.name);
      const url = await drawImage(file.bytes, file.mime || 'image/png', 1600, jpeg ? 'image/jpeg' : 'image/png', 0.85);
      const [head, data = ''] = url.split(',', 2);
      const mediaType = /^data:([^;]+)/.exec(head ?? '')?.[1] ?? 'image/png';
      const thumb = await drawImage(file.bytes, file.mime || 'image/png', 96, 'image/jpeg', 0.8).catch(() => undefined);
      return {
        ...base,
        kind,
        size: Math.round((data.length * 3) / 4),
        block: { type: 'image', source: { type: 'base64', media_type: mediaType, data } },
        ...(thumb ? { thumb } : {}),
      };
    }
    if (kind === 'pdf') {
      if (file.bytes.length > LIMITS.pdf) return { ...base, kind, block: null, error: 'Too large' };
      return { ...base, kind, block: { type: 'document', title: file.name, source: { type: 'base64', media_type: 'application/pdf', data: toBase64(file.bytes) } } };
    }
    if (file.bytes.length > LIMITS.text) return { ...base, kind, block: null, error: 'Too large' };
    const text = new TextDecoder('utf-8', { fatal: true }).decode(file.bytes);
    return { ...base, kind, block: { type: 'document', title: file.name, source: { type: 'text', media_type: 'text/plain', data: text } } };
  } catch {
    return { ...base, kind, block: null, error: 'Unreadable' };
  }
}

export async function attachmentFromBlob(blob: Blob & { name?: string }): Promise<Attachment> {
  const name = blob.name || `pasted.${blob.type.split('/')[1] || 'bin'}`;
  return makeAttachment({ name, bytes: new Uint8Array(await blob.arrayBuffer()), mime: blob.type });
}

/** Marks what goes over a message's limits, in order; removing one can clear a later mark. */
export function applyLimits(list: readonly Attachment[]): Attachment[] {
  let count = 0;
  let images = 0;
  let total = 0;
  return list.map((a) => {
    if (a.error !== undefined && a.error !== 'Too many' && a.error !== 'Over 25 MB') return a;
    const { error: _dropped, ...clean } = a;
    if (count + 1 > LIMITS.count || (a.kind === 'image' && images + 1 > LIMITS.images)) return { ...clean, error: 'Too many' as const };
    if (total + a.size > LIMITS.total) return { ...clean, error: 'Over 25 MB' as const };
    count++;
    if (a.kind === 'image') images++;
    total += a.size;
    return clean;
  });
}
