// The map file's own vocabulary, shared by its writer, its reader and the title search: what a read
// answers, what a write is given, the reader's refusals and the keys the format gives a meaning.
import { MAX_DEPTH, type JsonValue, type MapDocument } from '../editor/model';

export type ViewMode = 'map' | 'outline';

export interface ZoomHint {
  readonly x: number;
  readonly y: number;
  readonly k: number;
}

export interface ViewHints {
  readonly mode?: ViewMode;
  readonly zoom?: ZoomHint;
}

/** A JSON object whose keys come from a file; never read through a prototype. */
export type JsonRecord = Readonly<Record<string, JsonValue>>;

/** The stored conversations of a map, as checked on reading; the chat store gives them meaning. */
export interface ConversationArchive {
  readonly version: 1;
  readonly activeId: string | null;
  readonly conversations: readonly { readonly [key: string]: JsonValue }[];
}

export interface LoadedMap {
  readonly doc: MapDocument;
  readonly hints: ViewHints;
  readonly createdAt?: string;
  readonly extraTop: JsonRecord;
  readonly ai?: ConversationArchive;
  readonly aiDropped: boolean;
}

export interface WriteOptions {
  hints?: ViewHints;
  createdAt?: string;
  extraTop?: JsonRecord;
  ai?: ConversationArchive;
  /** The time of this write (default now). */
  now?: Date | number;
}

/** The reader's refusal; its message is shown to the user as it stands. */
export class MapFileError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'MapFileError';
  }
}

/**
 * A map of more topics than a map may hold (`topicCap`), refused as soon as its topics are counted,
 * before any is checked or handed on. Callers word it in the interface's language from `cap`.
 */
export class TopicCapError extends MapFileError {
  constructor(readonly cap: number) {
    super(`The map has more than ${cap.toLocaleString('en')} topics, more than a map can hold.`);
    this.name = 'TopicCapError';
  }
}

export const MAP_FORMAT = 'trellune';
export const MAP_APP = 'Trellune 0.1';
/** Topics deeper than this below the root are outside the supported range and dropped on reading. */
export { MAX_DEPTH };

/** The top-level keys the map file itself gives a meaning; every other one is kept as it was read. */
export const TOP_KNOWN = new Set(['format', 'version', 'app', 'createdAt', 'modifiedAt', 'document', 'viewHints', 'ai']);
