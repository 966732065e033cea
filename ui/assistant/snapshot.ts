// What the model reads of the open map: the system prompt, the snapshot that starts every user
// message (the full outline, or its first two levels when the map is large), the subtree that
// `get_subtree` answers, the selection and focus block, and the note that the user undid a change.
// Every topic line ends with the topic's id so that the model can name topics exactly; the hash of
// a snapshot lets an unchanged map cost one short line per turn. All walks are iterative.
import type { MapDocument, Selection, Topic } from '../editor/model';

export interface SnapshotResult {
  readonly text: string;
  readonly mode: 'full' | 'outline';
  readonly hash: string;
}

export const SNAPSHOT_BUDGET = 60_000;
export const NOTES_LIMIT = 600;
export const UNCHANGED_TEXT = 'Document unchanged since the last snapshot.';
const TRUNCATED = '\n(… snapshot truncated)';

export const systemPrompt = [
  'You are the assistant built into Trellune, a mind-map and outline editor. You help the user think with the open document: answer questions about it, summarise it, find gaps, suggest structure, and edit it when asked.',
  'Every user message starts with a snapshot of the document as an indented list. Every topic ends with its id in brackets, for example "Research [#aB3dE9xY_2]". After the title a topic line may show: its tags as #tag (in quotes when a tag has spaces), its priority as P1–P3 (P1 highest), a task as [ ] or [x] with a percentage when it has a progress, (collapsed) when its branch is folded, [image WxH] for a picture you cannot see, and [link URL]. Lines starting with "> " under a topic are its notes. A "\\n" inside a title is a line break. After the outline come the sections Relationships, Summaries and Boundaries, and optionally a Selection section: treat the selected topics as what the user means by "this", "these" or "here". When the snapshot is marked "outline only", or when notes are elided, call get_subtree for the branch before you change it. When a message says the document is unchanged, use the most recent snapshot.',
  'To edit, call apply_changes with a short label and a list of operations. They are applied at once as one step the user can undo. The result reports which operations succeeded, the real ids of the temporary "new:N" ids, and errors to fix and resend. Refer to topics by their exact ids from the snapshot. Edit conservatively: make small incremental changes; never delete or move topics or subtrees unless the user explicitly asks; keep existing titles unless asked to rewrite them; add rather than replace; ask first when a request is ambiguous or would remove many topics; and do not redo a change that a note says the user undid, unless asked.',
  'If the user only asks a question, answer in text and do not call tools. After a change, explain it in one or two sentences. Answer in the language the user writes in. Keep titles short; put detail into notes.',
  'Write concisely and factually without over-explaining, and check your output for logical errors or inconsistencies.',
].join('\n\n');

const oneLine = (text: string): string => text.replace(/\r\n|\n/g, '\\n');
const quoted = (text: string): string => `"${oneLine(text)}"`;

/** The topic's line: title, id, tags, priority, task, collapsed, image and link. */
export function topicLine(t: Topic): string {
  const parts = [`${oneLine(t.title) || '(untitled)'} [#${t.id}]`];
  for (const tag of t.tags) parts.push(/\s/.test(tag) ? `#"${tag}"` : `#${tag}`);
  if (t.priority !== undefined) parts.push(`P${t.priority}`);
  if (t.task) parts.push(t.task.progress !== undefined ? `${t.task.checked ? '[x]' : '[ ]'} ${t.task.progress}%` : t.task.checked ? '[x]' : '[ ]');
  if (t.collapsed && t.childIds.length > 0) parts.push('(collapsed)');
  if (t.image) parts.push(`[image ${Math.round(t.image.w)}x${Math.round(t.image.h)}]`);
  if (t.href !== undefined) parts.push(`[link ${t.href}]`);
  return parts.join(' ');
}

/** The topic's notes as quoted lines under it; elided past 600 characters unless `full`. */
export function noteLines(t: Topic, indent: string, full: boolean): string[] {
  const notes = (t.notes ?? '').trim();
  if (notes === '') return [];
  const text =
    !full && notes.length > NOTES_LIMIT
      ? `${notes.slice(0, NOTES_LIMIT)} … [notes elided, ${notes.length} chars — call get_subtree]`
      : notes;
  return text.split(/\r\n|\n/).map((line) => `${indent}  > ${line}`);
}

function descendantCount(doc: MapDocument, id: string): number {
  let n = 0;
  const stack = [...(doc.nodes.get(id)?.childIds ?? [])];
  while (stack.length > 0) {
    const t = doc.nodes.get(stack.pop()!);
    if (!t) continue;
    n++;
    for (const c of t.childIds) stack.push(c);
  }
  return n;
}

/**
 * The outline from `startId` down, `depthLimit` levels below it at most (Infinity: all). With a
 * budget, stops (answering null) once the lines would pass it, so a large map costs no more than
 * the budget before the short form is chosen.
 */
export function outlineLines(doc: MapDocument, startId: string, depthLimit: number, notes: 'none' | 'elided' | 'full', budget = Infinity): string[] | null {
  const out: string[] = [];
  let length = 0;
  const add = (line: string) => {
    out.push(line);
    length += line.length + 1;
  };
  const stack: { id: string; depth: number }[] = [{ id: startId, depth: 0 }];
  while (stack.length > 0) {
    const { id, depth } = stack.pop()!;
    const t = doc.nodes.get(id);
    if (!t) continue;
    const indent = '  '.repeat(depth);
    const cut = depth >= depthLimit && t.childIds.length > 0;
    add(`${indent}- ${topicLine(t)}${cut ? ` (+${descendantCount(doc, id)} topics)` : ''}`);
    if (notes !== 'none') for (const line of noteLines(t, indent, notes === 'full')) add(line);
    if (length > budget) return null;
    if (cut) continue;
    for (let i = t.childIds.length - 1; i >= 0; i--) stack.push({ id: t.childIds[i]!, depth: depth + 1 });
  }
  return out;
}

const byId = <T extends { readonly id: string }>(a: T, b: T): number => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

/** Relationships, summaries and boundaries whose topics pass `keep`, each group under its heading. */
export function crossLinkLines(doc: MapDocument, keep: (topicId: string) => boolean): string[] {
  const out: string[] = [];
  const group = (heading: string, lines: string[]) => {
    if (lines.length > 0) out.push('', heading, ...lines);
  };
  group(
    '## Relationships',
    [...doc.relationships.values()]
      .filter((r) => keep(r.fromId) || keep(r.toId))
      .sort(byId)
      .map((r) => `- [#${r.id}] [#${r.fromId}] → [#${r.toId}]${r.label !== undefined ? ` ${quoted(r.label)}` : ''}`),
  );
  group(
    '## Summaries',
    [...doc.summaries.values()]
      .filter((s) => keep(s.parentId))
      .sort(byId)
      .map((s) => `- [#${s.id}] under [#${s.parentId}] spanning [#${s.fromId}] … [#${s.toId}]${s.title !== '' ? ` ${quoted(s.title)}` : ''}`),
  );
  group(
    '## Boundaries',
    [...doc.boundaries.values()]
      .filter((b) => keep(b.nodeId))
      .sort(byId)
      .map((b) => `- [#${b.id}] around [#${b.nodeId}]${b.label !== undefined ? ` ${quoted(b.label)}` : ''}`),
  );
  return out;
}

/** 32-bit FNV-1a over the UTF-16 code units, eight lower-case hexadecimal digits. */
export function snapshotHash(text: string): string {
  let h = 2166136261;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h.toString(16).padStart(8, '0');
}

export function buildSnapshot(doc: MapDocument, budget: number = SNAPSHOT_BUDGET): SnapshotResult {
  const header = `# Document  layout: ${doc.layout}  topics: ${doc.nodes.size}`;
  const cross = crossLinkLines(doc, () => true);
  const lines = outlineLines(doc, doc.rootId, Infinity, 'elided', budget);
  if (lines) {
    const full = [header, ...lines, ...cross].join('\n');
    if (full.length <= budget) return { text: full, mode: 'full', hash: snapshotHash(full) };
  }
  let text = [
    `${header}  (outline only — call get_subtree for a branch before changing it)`,
    ...outlineLines(doc, doc.rootId, 2, 'none')!,
    ...cross,
  ].join('\n');
  if (text.length > budget) {
    const kept = text.slice(0, Math.max(0, budget - TRUNCATED.length));
    const lastBreak = kept.lastIndexOf('\n');
    text = (lastBreak >= 0 ? kept.slice(0, lastBreak) : '') + TRUNCATED;
  }
  return { text, mode: 'outline', hash: snapshotHash(text) };
}

export function subtreeSnapshot(doc: MapDocument, id: string, depth: number): string | undefined {
  if (!doc.nodes.get(id)) return undefined;
  const inside = new Set([id]);
  const stack = [id];
  while (stack.length > 0) {
    for (const c of doc.nodes.get(stack.pop()!)?.childIds ?? []) {
      if (!inside.has(c)) {
        inside.add(c);
        stack.push(c);
      }
    }
  }
  return [
    `# Subtree of [#${id}]  depth: ${depth}`,
    ...outlineLines(doc, id, depth, 'full')!,
    ...crossLinkLines(doc, (t) => inside.has(t)),
  ].join('\n');
}

export function selectionBlock(doc: MapDocument, selection: Selection, focusRootId: string | null): string | undefined {
  const lines: string[] = [];
  const ids = selection.ids.filter((id) => doc.nodes.get(id));
  const extra = selection.extraId;
  const extraKind =
    extra === null ? null : doc.relationships.get(extra) ? 'relationship' : doc.summaries.get(extra) ? 'summary' : doc.boundaries.get(extra) ? 'boundary' : null;
  if ((ids.length > 0 && !(ids.length === 1 && ids[0] === doc.rootId)) || extraKind) {
    lines.push('## Selection');
    for (const id of ids) lines.push(`- ${oneLine(doc.nodes.get(id)!.title) || '(untitled)'} [#${id}]`);
    if (extraKind) lines.push(`- ${extraKind} [#${extra}]`);
  }
  const focus = focusRootId === null ? undefined : doc.nodes.get(focusRootId);
  if (focus) {
    if (lines.length > 0) lines.push('');
    lines.push(`## Focus [#${focus.id}] ${oneLine(focus.title)}`, 'The user is viewing only this branch.');
  }
  return lines.length > 0 ? lines.join('\n') : undefined;
}

export function undoNote(label: string): string {
  return `Note: the user undid your change "AI · ${label}". The snapshot below reflects the document after the undo.`;
}
