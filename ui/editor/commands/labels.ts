// Undo labels that the commands store: the English "hist." texts, so the history can show
// them translated (a label and its message can never drift apart).
import { en } from '../messages/en';
import type { Priority } from '../model';

export const LABELS = {
  addChild: en['hist.addChild'],
  addSibling: en['hist.addSibling'],
  addParent: en['hist.addParent'],
  deleteTopic: en['hist.deleteTopic'],
  deleteTopics: en['hist.deleteTopics'],
  deleteTopicOnly: en['hist.deleteTopicOnly'],
  moveTopic: en['hist.moveTopic'],
  indent: en['hist.indent'],
  outdent: en['hist.outdent'],
  collapse: en['hist.collapse'],
  expand: en['hist.expand'],
  duplicate: en['hist.duplicate'],
  addTask: en['hist.addTask'],
  markDone: en['hist.markDone'],
  markNotDone: en['hist.markNotDone'],
  changeTask: en['hist.changeTask'],
  removeTask: en['hist.removeTask'],
  removePriority: en['hist.removePriority'],
  addTag: en['hist.addTag'],
  removeTag: en['hist.removeTag'],
  editNotes: en['hist.editNotes'],
  setLink: en['hist.setLink'],
  removeLink: en['hist.removeLink'],
  insertImage: en['hist.insertImage'],
  removeImage: en['hist.removeImage'],
  changeLayout: en['hist.changeLayout'],
  newTopic: en['hist.newTopic'],
  splitTopic: en['hist.splitTopic'],
  mergeTopics: en['hist.mergeTopics'],
  toggleTask: en['hist.toggleTask'],
} as const;

/** "Priority {n}" with the digit filled in, as the history stores it. */
export function priorityLabel(n: Priority): string {
  return en['hist.priorityN'].replace('{n}', String(n));
}
