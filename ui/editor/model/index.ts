// Public interface of the document model, its editing operations and the undo history.
export type {
  Boundary,
  IdTable,
  JsonValue,
  LayoutKind,
  MapDocument,
  OptionalTopicField,
  Priority,
  Relationship,
  Selection,
  Summary,
  Topic,
  TopicImage,
  TopicTask,
} from './types';
export { DEFAULT_LAYOUT, LAYOUT_KINDS, ModelError, OPTIONAL_TOPIC_FIELDS } from './types';
export { ID_LENGTH, ID_SYMBOLS, newId } from './ids';
export type { LimitKind } from './limits';
export { LimitError, MAX_DEPTH, TOPIC_CAP, checkTopicCount, setTopicCap, topicCap } from './limits';
export type { FieldProblem, FieldRule, FieldRules } from './fields';
export { MAX_JSON_DEPTH, isImageDataUrl } from './fields';
/** The field rules of stored records, shared by the map file reader, the operations and paste. */
export * as rules from './fields';
export type { DocumentParts, OutlineNode, TopicFields } from './document';
export {
  DEFAULT_ROOT_TITLE,
  ancestorsOf,
  copyTopic,
  createTopic,
  depthsBelowRoot,
  depthsBelowRootSteps,
  documentFromTree,
  documentsEqual,
  isAncestor,
  isImageOnly,
  showsTitleAlone,
  sortPreorder,
  makeDocument,
  makeWholeDocument,
  newDocument,
  sameTopic,
  subtreeIds,
  topLevelIds,
  topicCount,
  validateDocument,
  visibleIds,
} from './document';
export type { MapWriter, PersistentMap } from './persistentMap';
export { MapBuilder, emptyMap, mapFromEntries } from './persistentMap';
export type { Patch, Recorded } from './patches';
export { applyPatches } from './patches';
export type { EditOp, EditOpType, TopicPatch } from './ops';
export { DEFAULT_LABELS, runOp, runOpSteps } from './ops';
export type { SelectionWish } from './selection';
export { defaultSelection, normSelection, selectionOf } from './selection';
export type { BatchOptions, DispatchOptions, DocumentStoreOptions, HistoryEntry, HistoryListener, HistoryState, RefusalListener } from './history';
export { DocumentStore, HISTORY_LIMIT, TYPING_MERGE_MS, createDocumentStore } from './history';
