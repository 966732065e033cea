// The rules every stored field of a map obeys, kept in one place: the map file reader checks what it
// reads against them, the editing operations check the values they are given, and pasted records
// are rebuilt through them, so whatever an operation accepts the writer can write and the reader
// reads back. A rule answers the first violation as a key path below the checked value and a
// one-line message; each caller words the failure its own way. Whether a field may be absent is the
// caller's business (a file may leave out `tags`, a record given to an operation may leave out
// whatever `createTopic` fills in); a rule judges a value that is there.
import { isPlainObject } from '../../platform/plainObject';
import { LAYOUT_KINDS, type JsonValue, type LayoutKind } from './types';

/** One violation: where below the checked value, and what is wrong there. */
export interface FieldProblem {
  readonly path: readonly string[];
  readonly message: string;
}

/** Judges one present value; null when it obeys the rule. */
export type FieldRule = (value: unknown) => FieldProblem | null;

/** A rule per field name of one kind of record. */
export type FieldRules = Readonly<Record<string, FieldRule>>;

/**
 * The deepest nesting of a value the model does not define (a topic's unknown keys, a file's
 * unknown top-level keys, stored conversations). Deeper values are refused where they enter:
 * copying and writing them recursively would overflow the stack of the page's engine.
 */
export const MAX_JSON_DEPTH = 1000;

/** Names a topic's `extra` may not carry: the topic's own fields, and the name of the container itself. */
export const TOPIC_RESERVED_KEYS: ReadonlySet<string> = new Set([
  'id',
  'parentId',
  'childIds',
  'title',
  'tags',
  'collapsed',
  'notes',
  'href',
  'image',
  'task',
  'priority',
  'extra',
]);

const fail = (message: string, path: readonly string[] = []): FieldProblem => ({ path, message });

export { isPlainObject };

export const text: FieldRule = (v) => (typeof v === 'string' ? null : fail('expected text'));

export const nonEmptyText: FieldRule = (v) =>
  typeof v !== 'string' ? fail('expected text') : v === '' ? fail('must not be empty') : null;

export const textOrNull: FieldRule = (v) => (v === null || typeof v === 'string' ? null : fail('expected text or null'));

export const finiteNumber: FieldRule = (v) =>
  typeof v === 'number' && Number.isFinite(v) ? null : fail('expected a number');

export const boolean: FieldRule = (v) => (typeof v === 'boolean' ? null : fail('expected true or false'));

export const textList: FieldRule = (v) => {
  if (!Array.isArray(v)) return fail('expected a list');
  for (let i = 0; i < v.length; i++) if (typeof v[i] !== 'string') return fail('expected text', [String(i)]);
  return null;
};

export function oneOf(allowed: readonly JsonValue[], message: string): FieldRule {
  return (v) => (allowed.includes(v as JsonValue) ? null : fail(message));
}

/** An object whose named fields are all present and obey their rules; other keys are not looked at. */
function objectOf(rules: FieldRules, optional: ReadonlySet<string> = new Set()): FieldRule {
  return (v) => {
    if (!isPlainObject(v)) return fail('expected an object');
    for (const key of Object.keys(rules)) {
      const value = Object.hasOwn(v, key) ? v[key] : undefined;
      if (value === undefined) {
        if (optional.has(key)) continue;
        return fail('required', [key]);
      }
      const p = rules[key]!(value);
      if (p) return fail(p.message, [key, ...p.path]);
    }
    return null;
  };
}

export const PROGRESS_VALUES = [0, 25, 50, 75, 100] as const;
export const PRIORITY_VALUES = [1, 2, 3] as const;

export const progress = oneOf(PROGRESS_VALUES, 'expected 0, 25, 50, 75 or 100');
export const priority = oneOf(PRIORITY_VALUES, 'expected 1, 2 or 3');
export const layout = oneOf(LAYOUT_KINDS, 'expected a layout name');

/** {`src`, `w`, `h`}; other keys are dropped where the image is copied. */
export const image = objectOf({ src: text, w: finiteNumber, h: finiteNumber });
/** {`checked`, `progress` optional}; other keys are dropped where the task is copied. */
export const task = objectOf({ checked: boolean, progress }, new Set(['progress']));

/** A topic image must be carried in the map itself: a data address of an image type. */
const IMAGE_DATA_URL = /^data:image\/[a-z0-9][a-z0-9.+-]*[;,]/i;

export function isImageDataUrl(src: string): boolean {
  return IMAGE_DATA_URL.test(src);
}

/**
 * A value that is JSON as the writer writes and the reader reads it back: null, true or false, a
 * text, a finite number, a list without holes, a plain object without undefined values; no cycle,
 * and nested at most `MAX_JSON_DEPTH` levels. Iterative, so the depth is found without recursing on it.
 */
export const jsonValue: FieldRule = (root) => {
  // Each frame is a value still to enter, or (exit) an object whose contents have all been judged.
  type Frame = { value: unknown; depth: number; key: string; parent: Frame | null; exit: boolean };
  const pathOf = (f: Frame | null): string[] => {
    const out: string[] = [];
    for (let c = f; c?.parent; c = c.parent) out.push(c.key);
    return out.reverse();
  };
  const open = new Set<object>();
  const stack: Frame[] = [{ value: root, depth: 0, key: '', parent: null, exit: false }];
  while (stack.length > 0) {
    const f = stack.pop()!;
    const v = f.value;
    if (f.exit) {
      open.delete(v as object);
      continue;
    }
    if (v === null || typeof v === 'string' || typeof v === 'boolean') continue;
    if (typeof v === 'number') {
      if (!Number.isFinite(v)) return fail('expected a finite number', pathOf(f));
      continue;
    }
    if (typeof v !== 'object') return fail('expected a JSON value', pathOf(f));
    if (f.depth >= MAX_JSON_DEPTH) return fail(`nested more than ${MAX_JSON_DEPTH} levels deep`);
    if (open.has(v)) return fail('contains itself', pathOf(f));
    const proto = Object.getPrototypeOf(v) as unknown;
    const list = Array.isArray(v);
    if (!list && proto !== Object.prototype && proto !== null) return fail('expected a JSON value', pathOf(f));
    open.add(v);
    stack.push({ value: v, depth: f.depth, key: f.key, parent: f.parent, exit: true });
    const o = v as Record<string, unknown>;
    if (list) {
      for (let i = (v as unknown[]).length - 1; i >= 0; i--) {
        if (!Object.hasOwn(o, i)) return fail('expected a JSON value', [...pathOf(f), String(i)]);
        stack.push({ value: o[i], depth: f.depth + 1, key: String(i), parent: f, exit: false });
      }
    } else {
      for (const k of Object.keys(o)) {
        if (o[k] === undefined) return fail('expected a JSON value', [...pathOf(f), k]);
        stack.push({ value: o[k], depth: f.depth + 1, key: k, parent: f, exit: false });
      }
    }
  }
  return null;
};

/** A topic's unknown keys: a plain object of JSON values, none under a name the topic itself uses. */
export const topicExtra: FieldRule = (v) => {
  if (!isPlainObject(v)) return fail('expected an object');
  for (const k of Object.keys(v)) if (TOPIC_RESERVED_KEYS.has(k)) return fail('names a field of the topic', [k]);
  return jsonValue(v);
};

export const TOPIC_RULES: FieldRules = {
  id: nonEmptyText,
  parentId: textOrNull,
  childIds: textList,
  title: text,
  tags: textList,
  collapsed: boolean,
  notes: text,
  href: text,
  image,
  task,
  priority,
  extra: topicExtra,
};

export const SUMMARY_RULES: FieldRules = { id: text, parentId: text, fromId: text, toId: text, title: text };
export const BOUNDARY_RULES: FieldRules = { id: text, nodeId: text, label: text };
export const RELATIONSHIP_RULES: FieldRules = { id: text, fromId: text, toId: text, label: text, bend: finiteNumber };

/**
 * The first field of `record` that breaks its rule, looking only at the fields `rules` names and
 * skipping those that are absent or undefined; `required` fields must be there.
 */
export function recordProblem(record: unknown, rules: FieldRules, required: readonly string[] = []): FieldProblem | null {
  if (!isPlainObject(record)) return fail('expected an object');
  for (const key of required) if (record[key] === undefined || !Object.hasOwn(record, key)) return fail('required', [key]);
  for (const key of Object.keys(rules)) {
    if (!Object.hasOwn(record, key) || record[key] === undefined) continue;
    const p = rules[key]!(record[key]);
    if (p) return fail(p.message, [key, ...p.path]);
  }
  return null;
}

/** "path: message", or the message alone at the top. */
export function problemText(p: FieldProblem): string {
  return p.path.length === 0 ? p.message : `${p.path.join(' › ')}: ${p.message}`;
}

/** An image as the model keeps it: carried in the map itself. The reader drops any other; an operation refuses it. */
export const storedImage: FieldRule = (v) =>
  image(v) ?? (isImageDataUrl((v as { src: string }).src) ? null : fail('expected an image data address', ['src']));

/** The topic rules as the model applies them to a record it is given. */
export const MODEL_TOPIC_RULES: FieldRules = { ...TOPIC_RULES, image: storedImage };

/** A topic record as the model keeps it: an identifier, and every field that is there obeying its rule. */
export function topicProblem(record: unknown): FieldProblem | null {
  return recordProblem(record, MODEL_TOPIC_RULES, ['id']);
}

export function isLayoutKind(v: unknown): v is LayoutKind {
  return layout(v) === null;
}
