// Topic images put on a topic or inserted as new topics: from the open panel, a paste or a drop.
// Each change is one "Insert Image" step of the document store; files the web view cannot decode
// are named in one message and nothing is inserted for them.
import { createTopic, type DocumentStore, type Topic, type TopicImage } from '../editor/model';
import { LABELS, setImage } from '../editor/commands';
import { translate } from '../editor/messages/messages';
import { alertDialog } from '../editor/overlays';
import { pickFileBytes } from '../platform/desktop';
import { ingestImage } from './imageCodec';
import { IMAGE_EXTENSIONS, extOf, imageMimeOf } from '../platform/paths';

/** Where new image topics go: under `parentId`, before `beforeId` (null: at the end). */
export interface ImagePlace {
  readonly parentId: string;
  readonly beforeId: string | null;
}

/** A file handed over for insertion: its name and its bytes. */
export interface NamedBytes {
  readonly name: string;
  readonly bytes: Uint8Array;
}

/** A name with one of the image extensions. */
export function isImageName(name: string): boolean {
  return (IMAGE_EXTENSIONS as readonly string[]).includes(extOf(name));
}

function blobOf(file: NamedBytes): Blob {
  return new Blob([file.bytes as BlobPart], { type: imageMimeOf(file.name) });
}

function unreadable(names: readonly string[]): Promise<void> {
  return alertDialog(translate('io.imageFailed'), translate('io.imageUnreadable', { name: names.join(', ') }));
}

/** Puts an image file on a topic (one "Insert Image" step); an undecodable file gets a message. */
export async function setTopicImage(store: DocumentStore, file: NamedBytes, topicId: string): Promise<boolean> {
  let image: TopicImage;
  try {
    image = await ingestImage(blobOf(file));
  } catch {
    await unreadable([file.name]);
    return false;
  }
  // A topic gone while the image was decoded is left alone.
  return setImage({ store }, topicId, image);
}

/** The open panel for one image, then `setTopicImage` on the topic. */
export async function pickTopicImage(store: DocumentStore, topicId: string): Promise<void> {
  const picked = await pickFileBytes([{ name: translate('io.imagesFilter'), extensions: IMAGE_EXTENSIONS }]);
  if (picked) await setTopicImage(store, picked, topicId);
}

/** A pasted image on a topic; any failure leaves the topic as it was, silently. */
export async function insertImageBlob(store: DocumentStore, blob: Blob, topicId: string): Promise<void> {
  try {
    setImage({ store }, topicId, await ingestImage(blob));
  } catch {
    // Nothing to insert.
  }
}

/**
 * Each decodable file as a new untitled topic at the place, all in one "Insert Image" step, the
 * new topics selected; the names of undecodable files are reported together. Answers the new ids.
 */
export async function insertImageTopics(store: DocumentStore, files: readonly NamedBytes[], place: ImagePlace): Promise<string[]> {
  const topics: Topic[] = [];
  const failed: string[] = [];
  for (const file of files) {
    try {
      topics.push(createTopic({ title: '', image: await ingestImage(blobOf(file)) }));
    } catch {
      failed.push(file.name);
    }
  }
  const ids = topics.map((t) => t.id);
  if (topics.length > 0) {
    const doc = store.doc;
    const parent = doc.nodes.get(place.parentId) ?? doc.nodes.get(doc.rootId)!;
    const at = place.beforeId === null ? -1 : parent.childIds.indexOf(place.beforeId);
    const start = at < 0 ? parent.childIds.length : at;
    store.batch(
      LABELS.insertImage,
      () => {
        if (parent.collapsed) store.dispatch({ type: 'node.collapse', id: parent.id, collapsed: false });
        topics.forEach((node, i) => store.dispatch({ type: 'node.insert', parentId: parent.id, index: start + i, node }));
      },
      ids,
    );
  }
  if (failed.length > 0) await unreadable(failed);
  return ids;
}
