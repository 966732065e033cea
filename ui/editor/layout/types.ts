// Public types of the layout engine: what it reads and the boxes it returns.
import type { IdIndex } from './idIndex';

/** The five map layouts, in menu order. */
export type LayoutKind = 'logic-right' | 'logic-left' | 'balanced' | 'org' | 'directory';

/** The branch style that follows from a layout. */
export type EdgeKind = 'curve' | 'org' | 'elbow';

/** Width and height of one topic box in world pixels. */
export interface TopicSize {
  readonly w: number;
  readonly h: number;
}

/** An axis-aligned rectangle in world pixels. */
export interface Rect {
  readonly x: number;
  readonly y: number;
  readonly w: number;
  readonly h: number;
}

/** Which side of the root a topic grows on: 1 right, -1 left, 0 where the layout has no sides. */
export type Side = 1 | -1 | 0;

/** The laid-out box of one shown topic. */
export interface TopicRect {
  readonly id: string;
  /** Null for the shown root, also when it is a focus root with a parent in the document. */
  readonly parentId: string | null;
  /** Top-left corner, whole numbers. */
  readonly x: number;
  readonly y: number;
  /** The size the box was laid out with, not rounded. */
  readonly w: number;
  readonly h: number;
  /** 0 for the shown root, counted from there. */
  readonly depth: number;
  readonly side: Side;
}

/** The laid-out shown subtree in world pixels, centred on the shown root. */
export interface LayoutResult {
  readonly kind: LayoutKind;
  readonly edgeKind: EdgeKind;
  readonly rootId: string;
  /** Every laid-out topic in pre-order from the shown root; collapsed topics' children are absent. */
  readonly order: readonly string[];
  /** One entry per identifier in `order` and no others. */
  readonly rects: ReadonlyMap<string, TopicRect>;
  /** The smallest rectangle covering every (rounded) rect. */
  readonly bbox: Rect;
}

/** What the layout reads of one topic. */
export interface LayoutTopic {
  readonly childIds: readonly string[];
  readonly collapsed: boolean;
}

/** What the layout reads of a document, whose topic records are of type `T`. */
export interface LayoutSource<T extends LayoutTopic = LayoutTopic> {
  /** The document's root, shown when no other shown root is asked for. */
  readonly rootId: string;
  readonly layout: LayoutKind;
  /** The topic with this identifier, or undefined when the document has none. */
  topic(id: string): T | undefined;
  /** True when a boundary of the document has this topic as its node. */
  hasBoundary(id: string): boolean;
  /** How many topics the document holds, when known: room for them all is made at once. */
  readonly topicCount?: number;
}

/** Size of a topic box; `depth` is counted from the shown root; `topic` is the source's record of it. */
export type SizeOf<T extends LayoutTopic = LayoutTopic> = (id: string, depth: number, topic: T) => TopicSize;

export interface LayoutInput<T extends LayoutTopic = LayoutTopic> {
  readonly source: LayoutSource<T>;
  /** The topic to show as root; absent, empty or unknown means the document's root. */
  readonly rootId?: string | null;
  /** Called once per laid-out topic. */
  readonly sizeOf: SizeOf<T>;
  /**
   * The shown topics of `source` from the shown root, when the caller walked them already
   * (`shownTree`): they are not walked again.
   */
  readonly shown?: ShownTree<T>;
}

/**
 * The shown subtree without sizes: which topics are laid out, in pre-order, with their parents,
 * depths, boundaries and records. A caller that needs the shown topics before their sizes (the map
 * makes their elements first) walks the document once for both.
 */
export interface ShownTree<T extends LayoutTopic = LayoutTopic> {
  readonly source: LayoutSource<T>;
  readonly rootId: string;
  readonly n: number;
  readonly ids: readonly string[];
  readonly index: IdIndex;
  readonly parent: Int32Array;
  readonly depth: Int32Array;
  readonly boundary: Uint8Array;
  readonly boundaryPath: Int32Array;
  /** The record of every slot, as the source gave it. */
  readonly topics: readonly T[];
}
