// Public interface of the editing commands: structural and property commands on the open
// map's store, selection commands, the title-editing state and the text-field rules.
export type { CommandEnv } from './scope';
export { anchorOf, targetsOf, focusRootOf, shownRootOf, topLevelSelection } from './scope';
export type { Caret, CaretRequest, TitleElementLink } from './editing';
export {
  beginTypedEditing,
  clearTypedStart,
  currentTitleElement,
  isTitleComposing,
  keepEditingCount,
  placeCaret,
  resetEditingState,
  runKeepingEdit,
  setTitleComposing,
  setTitleElement,
  startEditing,
  stopEditing,
  takeCaretRequest,
  typedStartId,
} from './editing';
export type { AddOptions, BranchCopy } from './structure';
export {
  addChild,
  addParent,
  addSibling,
  copyBranches,
  deleteTopics,
  duplicateTopics,
  indentTopics,
  insertNewTopic,
  moveAmongSiblings,
  outdentTopics,
  setCollapsed,
  setCollapsedDeep,
  toggleCollapse,
} from './structure';
export {
  addTag,
  normaliseTag,
  removeTag,
  setImage,
  setLink,
  setNotes,
  setPriority,
  setTask,
  tagsByUse,
  toggleTask,
} from './properties';
export { normaliseLink, safeLinkTarget } from '../../platform/links';
export { LABELS, priorityLabel } from './labels';
export type { Direction, SpatialFinder } from './selectionCommands';
export { moveSelectionRow, moveSelectionSpatial, selectAllVisible, selectRoot } from './selectionCommands';
export { focusKeepsChords, focusedTextField, isNeutralFocus, isRecordedField, isTextTarget, textUndoField } from './textFields';
