// Topic property commands used by the toolbar, menus, inspector and assistant: task marks,
// priorities, tags, notes, links and images.
import type { MapDocument, Priority, TopicImage, TopicPatch, TopicTask } from '../model';
import { LABELS, priorityLabel } from './labels';
import { normaliseLink } from '../../platform/links';
import { anchorOf, targetsOf, type CommandEnv } from './scope';

/** Applies one patch per topic (those that still exist) as one step; false when none was changed. */
function patchEach(env: CommandEnv, label: string, patches: readonly (readonly [string, TopicPatch])[]): boolean {
  const { store } = env;
  const todo = patches.filter(([id]) => store.doc.nodes.has(id));
  if (todo.length === 0) return false;
  const before = store.doc;
  store.batch(label, () => {
    for (const [id, patch] of todo) store.dispatch({ type: 'node.patch', id, patch });
  });
  return store.doc !== before;
}

/**
 * Adds an unchecked task when the anchor has none; otherwise sets every target's own task to
 * the opposite of the anchor's mark (a checked task loses its progress).
 */
export function toggleTask(env: CommandEnv): boolean {
  const { doc, selection } = env.store;
  const anchor = doc.nodes.get(anchorOf(doc, selection))!;
  const mark = anchor.task;
  const label = mark === undefined ? LABELS.addTask : mark.checked ? LABELS.markNotDone : LABELS.markDone;
  const patches = targetsOf(doc, selection).map((id) => {
    const own = doc.nodes.get(id)?.task;
    const checked = mark !== undefined && !mark.checked;
    const task: TopicTask =
      mark === undefined || checked || own?.progress === undefined ? { checked } : { checked, progress: own.progress };
    return [id, { task }] as const;
  });
  return patchEach(env, label, patches);
}

export function setTask(env: CommandEnv, ids: readonly string[], task: TopicTask | undefined): boolean {
  return patchEach(env, task ? LABELS.changeTask : LABELS.removeTask, ids.map((id) => [id, { task }] as const));
}

export function setPriority(env: CommandEnv, ids: readonly string[], priority: Priority | undefined): boolean {
  const label = priority === undefined ? LABELS.removePriority : priorityLabel(priority);
  return patchEach(env, label, ids.map((id) => [id, { priority }] as const));
}

/** Trimmed, runs of white space made one space, at most 40 characters. */
export function normaliseTag(text: string): string {
  return Array.from(text.trim().replace(/\s+/g, ' ')).slice(0, 40).join('');
}

export function addTag(env: CommandEnv, ids: readonly string[], text: string): boolean {
  const tag = normaliseTag(text);
  if (tag === '') return false;
  const doc = env.store.doc;
  const patches = ids.flatMap((id) => {
    const t = doc.nodes.get(id);
    return t && !t.tags.includes(tag) ? [[id, { tags: [...t.tags, tag] }] as const] : [];
  });
  return patchEach(env, LABELS.addTag, patches);
}

export function removeTag(env: CommandEnv, ids: readonly string[], tag: string): boolean {
  const doc = env.store.doc;
  const patches = ids.flatMap((id) => {
    const t = doc.nodes.get(id);
    return t && t.tags.includes(tag) ? [[id, { tags: t.tags.filter((x) => x !== tag) }] as const] : [];
  });
  return patchEach(env, LABELS.removeTag, patches);
}

/** Notes typed quickly into one topic form one step; an empty text removes them. */
export function setNotes(env: CommandEnv, id: string, text: string): boolean {
  const t = env.store.doc.nodes.get(id);
  const notes = text === '' ? undefined : text;
  if (!t || t.notes === notes) return false;
  return env.store.dispatch({ type: 'node.patch', id, patch: { notes } }, { label: LABELS.editNotes, coalesceKey: `notes:${id}` });
}

/** Stores the normalised link; nothing is recorded when it equals the current one. */
export function setLink(env: CommandEnv, id: string, text: string): boolean {
  const t = env.store.doc.nodes.get(id);
  const href = normaliseLink(text);
  if (!t || t.href === href) return false;
  return env.store.dispatch(
    { type: 'node.patch', id, patch: { href } },
    { label: href === undefined ? LABELS.removeLink : LABELS.setLink },
  );
}

export function setImage(env: CommandEnv, id: string, image: TopicImage | undefined): boolean {
  const t = env.store.doc.nodes.get(id);
  if (!t || (image === undefined && t.image === undefined)) return false;
  return env.store.dispatch(
    { type: 'node.patch', id, patch: { image } },
    { label: image === undefined ? LABELS.removeImage : LABELS.insertImage },
  );
}

/** Every tag of the document, the most used first, ties in ascending locale order. */
export function tagsByUse(doc: MapDocument): string[] {
  const counts = new Map<string, number>();
  for (const t of doc.nodes.values()) for (const tag of t.tags) counts.set(tag, (counts.get(tag) ?? 0) + 1);
  return [...counts.keys()].sort((a, b) => counts.get(b)! - counts.get(a)! || a.localeCompare(b));
}
