// The model's edits: `apply_changes` tries each operation on a scratch copy of the map, then
// applies every operation that worked to the open map as one undo step "AI · {label}"; a failed
// operation is reported with its error and the rest still apply. Each call leaves a change card
// through which the user can see and undo it. `get_subtree` answers one branch in full.
import { createStore } from 'zustand/vanilla';
import { normaliseLink } from '../platform/links';
import { normaliseTag } from '../editor/commands/properties';
import { translate } from '../editor/messages/messages';
import { currentLocale } from '../editor/messages/locale';
import {
  DocumentStore,
  LimitError,
  MAX_DEPTH,
  ancestorsOf,
  createTopic,
  newId,
  subtreeIds,
  topicCap,
  type EditOp,
  type HistoryState,
  type MapDocument,
  type Topic,
} from '../editor/model';
import { toolResult, type ToolResultBlock } from './content';
import { subtreeSnapshot } from './snapshot';
import { toolSchemas, validationMessage, type ChangeOp, type ChangeRequest } from './toolSchemas';

export interface ToolCall {
  readonly id: string;
  readonly name: string;
  readonly input?: unknown;
  readonly error?: string;
}

export type OpResult = { index: number; ok: true; id?: string } | { index: number; ok: false; error: string };
export interface ChangeCounts {
  added: number;
  retitled: number;
  changed: number;
  moved: number;
  deleted: number;
  extras: number;
}
export interface AffectedTopic {
  readonly id: string;
  title: string;
  kind: 'added' | 'changed' | 'moved' | 'deleted';
}
export interface ChangeRecord {
  readonly status: 'applied' | 'invalid' | 'undone';
  readonly label: string;
  readonly counts: ChangeCounts;
  readonly lines: readonly string[];
  readonly ids: readonly (string | null)[];
  readonly affected: readonly AffectedTopic[];
  /**
   * The history position just after the change and that step's time. Absent when the change made no
   * step of its own, and in a card read from a file (positions mean nothing after reopening).
   */
  readonly entryIndex?: number;
  readonly at?: number;
}
export interface ChangeOutcome {
  readonly applied: boolean;
  readonly label: string;
  readonly idMap: Record<string, string>;
  readonly results: readonly (OpResult & { op: string; line?: string; lineId?: string | null })[];
  readonly counts: ChangeCounts;
  readonly affected: readonly AffectedTopic[];
  readonly entryIndex: number | null;
  readonly at: number | null;
}

export const CONFIRM_LIMIT = 25;

const emptyCounts = (): ChangeCounts => ({ added: 0, retitled: 0, changed: 0, moved: 0, deleted: 0, extras: 0 });

export const INVALID_CARD: ChangeRecord = {
  status: 'invalid',
  label: 'Invalid change',
  counts: emptyCounts(),
  lines: ['! the tool input was invalid; the assistant will retry'],
  ids: [],
  affected: [],
};

/** A title for errors and card lines, quoted the interface's way. */
export function quotedTitle(title: string): string {
  const plain = title.replace(/\s*(\r\n|\n)\s*/g, ' ').trim() || translate('doc.untitled');
  return currentLocale() === 'zh-Hans' ? `“${plain}”` : `'${plain}'`;
}

function changeLabel(label: string): string {
  return Array.from(label.replace(/\s+/g, ' ').trim()).slice(0, 40).join('') || 'Changes';
}

class OpFailure extends Error {}

/** Why the store refused an operation, as the model is told. */
function refusalText(refusal: unknown): string {
  if (!(refusal instanceof LimitError)) return 'invalid operation';
  return refusal.limit === 'depth'
    ? `too deep — topics cannot lie more than ${MAX_DEPTH} levels below the central topic`
    : `too many topics — the map cannot hold more than ${topicCap()} topics`;
}

/** Applies a validated request to the open map's store. */
export function applyChanges(store: DocumentStore, request: ChangeRequest): ChangeOutcome {
  const label = changeLabel(request.label);
  // Planned on a scratch store over the same (immutable) document, inside one batch so that the
  // operations share their copies; each operation is one dispatch, so a refused one changes nothing.
  const base = store.doc;
  const scratch = new DocumentStore(base);
  const temp = new Map<string, string>();
  const planned: EditOp[] = [];
  const results: (OpResult & { op: string; line?: string; lineId?: string | null })[] = [];
  const counts = emptyCounts();
  const affected: AffectedTopic[] = [];
  // Topics moved or deleted without confirmation, over the whole call: many small deletions need
  // the user's word as much as one large one.
  const unconfirmed = { total: 0 };

  const byTopic = new Map<string, AffectedTopic>();
  const mark = (id: string, title: string, kind: AffectedTopic['kind']) => {
    const found = byTopic.get(id);
    if (found?.kind === 'added') {
      if (kind === 'deleted') {
        affected.splice(affected.indexOf(found), 1);
        byTopic.delete(id);
      } else found.title = title;
      return;
    }
    if (found) {
      found.kind = kind;
      found.title = title;
    } else {
      const entry: AffectedTopic = { id, title, kind };
      affected.push(entry);
      byTopic.set(id, entry);
    }
  };

  scratch.batch('plan', () =>
    request.ops.forEach((op, index) => {
      const ops: EditOp[] = [];
      const run = (e: EditOp): boolean => {
        const was = scratch.doc;
        if (!scratch.dispatch(e)) throw new OpFailure(refusalText(scratch.refusal));
        ops.push(e);
        return scratch.doc !== was;
      };
      try {
        const outcome = planOp(scratch.doc, op, temp, run, counts, mark, unconfirmed);
        planned.push(...ops);
        results.push({ index, ok: true, op: op.op, ...(outcome.id !== undefined ? { id: outcome.id } : {}), ...(outcome.line !== undefined ? { line: outcome.line, lineId: outcome.lineId ?? null } : {}) });
      } catch (e) {
        const error = e instanceof OpFailure ? e.message : e instanceof Error ? e.message : String(e);
        results.push({ index, ok: false, op: op.op, error });
      }
    }),
    undefined,
    // An operation refused for a limit fails alone, as any other failing operation does.
    { partial: true },
  );

  const idMap = Object.fromEntries(temp);
  if (!results.some((r) => r.ok)) {
    return { applied: false, label, idMap, results, counts, affected, entryIndex: null, at: null };
  }
  const latest = store.state.entries[store.state.index - 1];
  try {
    store.batch(`AI · ${label}`, () => {
      // The plan's step is the one these operations make on the open map while it is still the
      // document they were tried on: it is taken over rather than worked out a second time.
      if (!store.replay(base, scratch)) {
        for (const e of planned) {
          if (!store.dispatch(e)) throw new OpFailure('refused');
        }
      }
      for (const a of affected) {
        if (a.kind === 'deleted' || !store.doc.nodes.get(a.id)) continue;
        for (const anc of ancestorsOf(store.doc, a.id)) {
          if (store.doc.nodes.get(anc)?.collapsed) store.dispatch({ type: 'node.collapse', id: anc, collapsed: false });
        }
      }
    });
  } catch (e) {
    console.error('apply_changes', e);
    return {
      applied: false,
      label,
      idMap: {},
      results: results.map((r) => (r.ok ? { index: r.index, ok: false as const, op: r.op, error: 'not applied: the document changed while applying' } : r)),
      counts,
      affected,
      entryIndex: null,
      at: null,
    };
  }
  const s = store.state;
  const entry = s.entries[s.index - 1];
  const created = entry !== undefined && entry !== latest;
  return { applied: true, label, idMap, results, counts, affected, entryIndex: created ? s.index : null, at: created ? entry.at : null };
}

interface Planned {
  id?: string;
  line?: string;
  lineId?: string | null;
}

function planOp(
  doc: MapDocument,
  op: ChangeOp,
  temp: Map<string, string>,
  run: (e: EditOp) => boolean,
  counts: ChangeCounts,
  mark: (id: string, title: string, kind: AffectedTopic['kind']) => void,
  unconfirmed: { total: number },
): Planned {
  const resolve = (field: string, text: string): Topic => {
    let r = text.trim();
    if (r.startsWith('[#')) r = r.slice(2);
    else if (r.startsWith('#')) r = r.slice(1);
    if (r.endsWith(']')) r = r.slice(0, -1);
    const isTemp = /^new:\d+$/.test(r);
    const id = isTemp ? temp.get(r) : r;
    const t = id === undefined ? undefined : doc.nodes.get(id);
    if (!t) throw new OpFailure(isTemp ? `unknown ${field} ${text} (declare it with add_node first)` : `unknown ${field} ${text}`);
    return t;
  };
  const title = (t: Topic) => quotedTitle(t.title);
  const sizeGuard = (t: Topic, verb: 'moving' | 'deleting', confirmed: boolean) => {
    if (confirmed) return;
    const n = unconfirmed.total + subtreeIds(doc, t.id).length - 1;
    if (n > CONFIRM_LIMIT) {
      throw new OpFailure(`too large — ${verb} ${title(t)} affects ${n} topics; ask the user to confirm first, then resend with confirmed: true`);
    }
    unconfirmed.total = n;
  };
  const tags = (list: readonly string[]) => {
    const out: string[] = [];
    for (const raw of list) {
      const tag = normaliseTag(raw.replace(/^#+/, ''));
      if (tag !== '' && !out.includes(tag)) out.push(tag);
    }
    return out;
  };
  switch (op.op) {
    case 'add_node': {
      if (temp.has(op.id)) throw new OpFailure(`temporary id ${op.id} is used twice`);
      const parent = resolve('parentId', op.parentId);
      let index = parent.childIds.length;
      if (op.afterId !== null) {
        const after = resolve('afterId', op.afterId);
        const at = parent.childIds.indexOf(after.id);
        if (at < 0) throw new OpFailure(`afterId ${op.afterId} is not a child of ${op.parentId}`);
        index = at + 1;
      }
      const node = createTopic({
        id: newId(),
        parentId: parent.id,
        title: op.title,
        tags: tags(op.tags),
        ...(op.notes !== null && op.notes.trim() !== '' ? { notes: op.notes } : {}),
        ...(op.priority !== null ? { priority: op.priority } : {}),
        ...(op.task !== null ? { task: op.task.progress !== null ? { checked: op.task.checked, progress: op.task.progress } : { checked: op.task.checked } } : {}),
      });
      run({ type: 'node.insert', parentId: parent.id, index, node });
      temp.set(op.id, node.id);
      mark(node.id, op.title, 'added');
      counts.added++;
      return { id: node.id, line: translate('card.lineAdded', { title: quotedTitle(op.title), parent: title(parent) }), lineId: node.id };
    }
    case 'set_title': {
      const t = resolve('id', op.id);
      if (!run({ type: 'node.setTitle', id: t.id, title: op.title })) return { id: t.id };
      mark(t.id, op.title, 'changed');
      counts.retitled++;
      return { id: t.id, line: translate('card.lineRetitled', { old: title(t), title: quotedTitle(op.title) }), lineId: t.id };
    }
    case 'set_notes':
    case 'set_tags':
    case 'set_task':
    case 'set_priority':
    case 'set_link': {
      const t = resolve('id', op.id);
      const [patch, what] =
        op.op === 'set_notes'
          ? [{ notes: op.notes !== null && op.notes.trim() !== '' ? op.notes : undefined }, 'card.whatNotes' as const]
          : op.op === 'set_tags'
            ? [{ tags: tags(op.tags) }, 'card.whatTags' as const]
            : op.op === 'set_task'
              ? [{ task: op.task === null ? undefined : op.task.progress !== null ? { checked: op.task.checked, progress: op.task.progress } : { checked: op.task.checked } }, 'card.whatTask' as const]
              : op.op === 'set_priority'
                ? [{ priority: op.priority ?? undefined }, 'card.whatPriority' as const]
                : [{ href: op.url === null ? undefined : normaliseLink(op.url) }, 'card.whatLink' as const];
      if (!run({ type: 'node.patch', id: t.id, patch })) return { id: t.id };
      mark(t.id, t.title, 'changed');
      counts.changed++;
      return { id: t.id, line: translate('card.lineChanged', { what: translate(what), title: title(t) }), lineId: t.id };
    }
    case 'move_node': {
      const t = resolve('id', op.id);
      const parent = resolve('parentId', op.parentId);
      if (t.parentId === null) throw new OpFailure('the central topic cannot be moved');
      if (parent.id === t.id || ancestorsOf(doc, parent.id).includes(t.id)) throw new OpFailure(`cannot move ${title(t)} into its own subtree`);
      sizeGuard(t, 'moving', op.confirmed);
      if (!run({ type: 'node.move', id: t.id, parentId: parent.id, index: Math.max(0, op.index) })) return { id: t.id };
      mark(t.id, t.title, 'moved');
      counts.moved++;
      return { id: t.id, line: translate('card.lineMoved', { title: title(t), parent: title(parent) }), lineId: t.id };
    }
    case 'delete_node': {
      const t = resolve('id', op.id);
      if (t.parentId === null) throw new OpFailure('the central topic cannot be deleted');
      if (!op.keepChildren) sizeGuard(t, 'deleting', op.confirmed);
      const gone = op.keepChildren ? [t.id] : subtreeIds(doc, t.id);
      run({ type: 'node.delete', id: t.id, keepChildren: op.keepChildren });
      for (const id of gone) mark(id, doc.nodes.get(id)?.title ?? '', 'deleted');
      // Only the topic itself stays listed.
      counts.deleted += gone.length;
      const line =
        gone.length > 1
          ? translate('card.lineDeletedMany', { title: title(t), n: gone.length })
          : op.keepChildren && t.childIds.length > 0
            ? translate('card.lineDeletedKept', { title: title(t) })
            : translate('card.lineDeleted', { title: title(t) });
      return { id: t.id, line, lineId: null };
    }
    case 'add_relationship': {
      const from = resolve('fromId', op.fromId);
      const to = resolve('toId', op.toId);
      if (from.id === to.id) throw new OpFailure('a relationship needs two different topics');
      const label = op.label?.trim();
      run({ type: 'relationship.set', relationship: { id: newId(), fromId: from.id, toId: to.id, bend: 0, ...(label ? { label } : {}) } });
      counts.extras++;
      return { line: translate('card.lineConnected', { from: title(from), to: title(to) }), lineId: from.id };
    }
    case 'add_summary': {
      const parent = resolve('parentId', op.parentId);
      const from = resolve('fromId', op.fromId);
      const to = resolve('toId', op.toId);
      if (from.parentId !== parent.id || to.parentId !== parent.id) throw new OpFailure(`fromId and toId must both be children of ${op.parentId}`);
      run({ type: 'summary.set', summary: { id: newId(), parentId: parent.id, fromId: from.id, toId: to.id, title: op.title } });
      counts.extras++;
      return { line: translate('card.lineSummary', { title: quotedTitle(op.title), parent: title(parent) }), lineId: parent.id };
    }
    case 'add_boundary': {
      const t = resolve('nodeId', op.nodeId);
      const label = op.label?.trim();
      run({ type: 'boundary.set', boundary: { id: newId(), nodeId: t.id, ...(label ? { label } : {}) } });
      counts.extras++;
      return { line: translate('card.lineBoundary', { title: title(t) }), lineId: t.id };
    }
    case 'set_layout': {
      if (!run({ type: 'doc.setLayout', layout: op.layout })) return {};
      counts.extras++;
      return { line: translate('card.lineLayout', { layout: translate(`layout.${op.layout}`) }), lineId: null };
    }
  }
}

// ---- cards and the tool calls ----------------------------------------------------------------------

export interface ToolHooks {
  readonly store: DocumentStore;
  readonly afterApply?: (outcome: ChangeOutcome) => void;
}

function cardOf(outcome: ChangeOutcome): ChangeRecord {
  const lines: string[] = [];
  const ids: (string | null)[] = [];
  for (const r of outcome.results) {
    if (r.ok && r.line !== undefined) {
      lines.push(r.line);
      ids.push(r.op === 'delete_node' ? null : (r.lineId ?? null));
    }
  }
  for (const r of outcome.results) {
    if (!r.ok) {
      lines.push(`! ${r.op} #${r.index + 1}: ${r.error}`);
      ids.push(null);
    }
  }
  return {
    status: outcome.applied ? 'applied' : 'invalid',
    label: outcome.label,
    counts: outcome.counts,
    lines,
    ids,
    affected: outcome.affected,
    ...(outcome.entryIndex !== null && outcome.at !== null ? { entryIndex: outcome.entryIndex, at: outcome.at } : {}),
  };
}

/** Runs one tool call of the model; may add a card under the call's id. */
export function runToolCall(hooks: ToolHooks, call: ToolCall, cards: Record<string, ChangeRecord>): ToolResultBlock {
  if (call.error !== undefined) {
    if (call.name === 'apply_changes') cards[call.id] = INVALID_CARD;
    return toolResult(call.id, call.error, true);
  }
  if (call.name === 'get_subtree') {
    const parsed = toolSchemas().subtreeRequest.safeParse(call.input);
    if (!parsed.success) return toolResult(call.id, `INVALID_JSON: ${validationMessage(parsed.error)}`, true);
    const id = parsed.data.id.replace(/^#/, '');
    const text = subtreeSnapshot(hooks.store.doc, id, parsed.data.depth);
    return text === undefined ? toolResult(call.id, `unknown id ${id}`, true) : toolResult(call.id, text);
  }
  if (call.name === 'apply_changes') {
    const parsed = toolSchemas().changeRequest.safeParse(call.input);
    if (!parsed.success) {
      cards[call.id] = INVALID_CARD;
      return toolResult(call.id, `INVALID_JSON: ${validationMessage(parsed.error)}`, true);
    }
    const outcome = applyChanges(hooks.store, parsed.data);
    cards[call.id] = cardOf(outcome);
    if (outcome.applied) hooks.afterApply?.(outcome);
    const result = {
      applied: outcome.applied,
      idMap: outcome.idMap,
      results: outcome.results.map((r) => (r.ok ? { index: r.index, ok: true, ...(r.id !== undefined ? { id: r.id } : {}) } : { index: r.index, ok: false, error: r.error })),
    };
    return toolResult(call.id, JSON.stringify(result), !outcome.applied);
  }
  return toolResult(call.id, `unknown tool ${call.name}`, true);
}

export function changeStatus(card: ChangeRecord, history: HistoryState): 'applied' | 'undone' | 'saved' {
  if (card.status !== 'applied' && card.status !== 'undone') return 'saved';
  if (card.entryIndex === undefined || card.at === undefined) return card.status === 'undone' ? 'undone' : 'saved';
  const entry = history.entries[card.entryIndex - 1];
  return history.index >= card.entryIndex && entry?.at === card.at ? 'applied' : 'undone';
}

export function canUndoChange(card: ChangeRecord, history: HistoryState): boolean {
  return changeStatus(card, history) === 'applied' && history.index === card.entryIndex;
}

// ---- the highlight of what a change touched --------------------------------------------------------

export interface Pulse {
  readonly ids: readonly string[];
  readonly at: number;
}
export const PULSE_MS = 1300;
export const pulseStore = createStore<{ pulse: Pulse | null }>()(() => ({ pulse: null }));
let pulseTimer: ReturnType<typeof setTimeout> | undefined;

export function pulseAffected(outcome: ChangeOutcome, store: DocumentStore, now: () => number = () => performance.now()): void {
  const ids = outcome.affected.filter((a) => a.kind !== 'deleted' && store.doc.nodes.get(a.id)).map((a) => a.id);
  clearTimeout(pulseTimer);
  if (ids.length === 0) {
    pulseStore.setState({ pulse: null });
    return;
  }
  const pulse = { ids, at: now() };
  pulseStore.setState({ pulse });
  pulseTimer = setTimeout(() => {
    if (pulseStore.getState().pulse === pulse) pulseStore.setState({ pulse: null });
  }, PULSE_MS);
}
