// The in-memory model of one open mind map. Plain immutable data: a change
// makes new values and shares everything it did not touch.
import type { PersistentMap } from './persistentMap';

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

export interface TopicImage {
  readonly src: string;
  readonly w: number;
  readonly h: number;
}

export interface TopicTask {
  readonly checked: boolean;
  readonly progress?: 0 | 25 | 50 | 75 | 100;
}

export type Priority = 1 | 2 | 3;

/** One node of the tree. Optional fields are absent when unset, never null. */
export interface Topic {
  readonly id: string;
  readonly parentId: string | null;
  readonly childIds: readonly string[];
  readonly title: string;
  readonly tags: readonly string[];
  readonly collapsed: boolean;
  readonly notes?: string;
  readonly href?: string;
  readonly image?: TopicImage;
  readonly task?: TopicTask;
  readonly priority?: Priority;
  /** Keys of a file's topic that the model does not define, written back beside the model's own. */
  readonly extra?: Readonly<Record<string, JsonValue>>;
}

/** The optional topic fields, in their order. */
export const OPTIONAL_TOPIC_FIELDS = ['notes', 'href', 'image', 'task', 'priority', 'extra'] as const;
export type OptionalTopicField = (typeof OPTIONAL_TOPIC_FIELDS)[number];

export interface Summary {
  readonly id: string;
  readonly parentId: string;
  readonly fromId: string;
  readonly toId: string;
  readonly title: string;
}

export interface Boundary {
  readonly id: string;
  readonly nodeId: string;
  readonly label?: string;
}

export interface Relationship {
  readonly id: string;
  readonly fromId: string;
  readonly toId: string;
  readonly bend: number;
  readonly label?: string;
}

export const LAYOUT_KINDS = ['logic-right', 'logic-left', 'balanced', 'org', 'directory'] as const;
export type LayoutKind = (typeof LAYOUT_KINDS)[number];
export const DEFAULT_LAYOUT: LayoutKind = 'balanced';

/** A read-only table keyed by identifier; never reads through an object prototype. */
export type IdTable<T> = PersistentMap<T>;

/**
 * One version of the open map. Every change yields a new object; unchanged
 * topics, summaries and tables are the same objects as in the version before,
 * so views may compare by identity.
 */
export interface MapDocument {
  readonly id: string;
  readonly rootId: string;
  readonly nodes: IdTable<Topic>;
  readonly summaries: IdTable<Summary>;
  readonly boundaries: IdTable<Boundary>;
  readonly relationships: IdTable<Relationship>;
  readonly layout: LayoutKind;
}

export interface Selection {
  readonly ids: readonly string[];
  readonly anchorId: string | null;
  readonly editingId: string | null;
  readonly extraId: string | null;
}

/** The one error editing operations raise; the store turns it into a `false` result. */
export class ModelError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'ModelError';
  }
}
