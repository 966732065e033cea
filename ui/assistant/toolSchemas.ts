// The two tools the model acts through, defined once: the same zod schemas validate what the model
// sends and give the JSON Schemas the model is shown (adjusted for providers with strict schema
// support: every property required, no extra keys, constants as enums, limits left to validation).
import { z } from 'zod';

z.config({ jitless: true }); // the page's content-security policy forbids generated code

// Built on first use, not when the page loads: making the schemas and the JSON Schemas shown to the
// model is a good share of the page's start-up, and a session may never call the assistant.
function buildSchemas() {
  const ref = (role: string) => z.string().describe(`${role}: an id from the snapshot (without "#"), or a new:N id declared earlier in this call`);
  const title = z.string().max(500);
  const taskSchema = z
    .object({
      checked: z.boolean(),
      progress: z.union([z.literal(0), z.literal(25), z.literal(50), z.literal(75), z.literal(100), z.null()]).describe('Progress percentage, or null for none'),
    })
    .strict();
  const priority = (d: string) => z.union([z.literal(1), z.literal(2), z.literal(3), z.null()]).describe(d);
  const confirmed = z.boolean().describe('true only when the user explicitly confirmed this change after you asked; needed when more than 25 topics are affected');
  const op = <N extends string, T extends z.ZodRawShape>(name: N, description: string, shape: T) =>
    z.object({ op: z.literal(name), ...shape }).strict().describe(description);

  const changeOp = z.discriminatedUnion('op', [
    op('add_node', 'Add a new topic.', {
      id: z.string().regex(/^new:\d+$/).describe('Temporary id "new:N", N unique in this call; later operations can reference it'),
      parentId: ref('Parent'),
      afterId: z.string().nullable().describe('Sibling to insert after (an existing child of parentId or a new:N id), or null to append as the last child'),
      title,
      notes: z.string().nullable().describe('Notes text, or null'),
      tags: z.array(z.string()).describe('Tags without "#"; may be empty'),
      priority: priority('Priority 1 (highest) to 3, or null'),
      task: taskSchema.nullable().describe('Make the topic a task, or null'),
    }),
    op('set_title', 'Rename a topic.', { id: ref('Topic id'), title }),
    op('set_notes', "Replace a topic's notes.", { id: ref('Topic id'), notes: z.string().nullable().describe('New notes (replaces the old ones), or null to clear') }),
    op('set_tags', "Replace a topic's tags.", { id: ref('Topic id'), tags: z.array(z.string()).describe('The complete new tag list, without "#"') }),
    op('set_task', 'Set or clear a task checkbox.', { id: ref('Topic id'), task: taskSchema.nullable().describe('Task state, or null to remove the task') }),
    op('set_priority', 'Set or clear priority.', { id: ref('Topic id'), priority: priority('Priority 1–3, or null to clear') }),
    op('set_link', 'Set or clear a link.', { id: ref('Topic id'), url: z.string().nullable().describe('URL, or null to remove the link') }),
    op('move_node', 'Move a topic (with its subtree) under a new parent.', {
      id: ref('Topic id'),
      parentId: ref('New parent'),
      index: z.number().int().describe('Position among the new siblings (0 = first); larger than the count appends'),
      confirmed,
    }),
    op('delete_node', 'Delete a topic.', {
      id: ref('Topic id'),
      keepChildren: z.boolean().describe('true: children move up to the parent; false: delete the whole subtree'),
      confirmed,
    }),
    op('add_relationship', 'Connect two topics with a free relationship line.', { fromId: ref('From'), toId: ref('To'), label: z.string().nullable().describe('Label, or null') }),
    op('add_summary', 'Add a summary bracket over a run of sibling children of parentId.', {
      parentId: ref('Parent'),
      fromId: ref('First child in range'),
      toId: ref('Last child in range'),
      title,
    }),
    op('add_boundary', "Draw a boundary around a topic's subtree.", { nodeId: ref('Topic id'), label: z.string().nullable().describe('Label, or null') }),
    op('set_layout', 'Change the map layout.', { layout: z.enum(['logic-right', 'logic-left', 'balanced', 'org', 'directory']) }),
  ]);

  const changeRequest = z
    .object({
      label: z.string().describe('Short label of at most 40 characters, for example "Add risks branch"'),
      ops: z.array(changeOp).min(1).max(200).describe('1 to 200 operations, applied in order'),
    })
    .strict();

  const subtreeRequest = z
    .object({
      id: z.string().describe('A topic id from the snapshot (without "#")'),
      depth: z.number().int().min(1).max(6).describe('Levels below the topic to include, 1 to 6'),
    })
    .strict();
  return { changeOp, changeRequest, subtreeRequest };
}

type Schemas = ReturnType<typeof buildSchemas>;
let schemas: Schemas | null = null;

/** The schemas of the two tools' input. */
export function toolSchemas(): Schemas {
  return (schemas ??= buildSchemas());
}

export type ChangeOp = z.infer<Schemas['changeOp']>;
export type ChangeRequest = z.infer<Schemas['changeRequest']>;
export type SubtreeRequest = z.infer<Schemas['subtreeRequest']>;

const DROPPED = new Set([
  '$schema', 'minimum', 'maximum', 'exclusiveMinimum', 'exclusiveMaximum', 'multipleOf', 'minLength', 'maxLength',
  'pattern', 'minItems', 'maxItems', 'uniqueItems', 'format',
]);

type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

/** A JSON Schema as providers with strict schema support take it. */
export function strictSchema(value: Json): Json {
  if (Array.isArray(value)) return value.map(strictSchema);
  if (value === null || typeof value !== 'object') return value;
  const out: { [key: string]: Json } = {};
  for (const [k, v] of Object.entries(value)) {
    if (DROPPED.has(k)) continue;
    out[k === 'oneOf' ? 'anyOf' : k] = strictSchema(v);
  }
  if (out.type === 'object' && out.properties && typeof out.properties === 'object' && !Array.isArray(out.properties)) {
    out.required = Object.keys(out.properties);
    out.additionalProperties = false;
  }
  let any = out.anyOf;
  if (Array.isArray(any)) {
    // Nested single-key anyOf lists flatten into this one.
    any = any.flatMap((a) => (a && typeof a === 'object' && !Array.isArray(a) && Object.keys(a).length === 1 && Array.isArray(a.anyOf) ? a.anyOf : [a]));
    // Constants of one type become one enum.
    const isConst = (a: Json): a is { [key: string]: Json } => !!a && typeof a === 'object' && !Array.isArray(a) && 'const' in a;
    const consts = any.filter(isConst).map((a) => a.const as Json);
    const types = new Set(consts.map((c) => (c === null ? 'null' : typeof c)));
    if (consts.length > 1 && types.size === 1) {
      const allInts = consts.every((c) => typeof c === 'number' && Number.isInteger(c));
      const merged: Json = { type: allInts ? 'integer' : [...types][0]!, enum: consts };
      any = [merged, ...any.filter((a) => !isConst(a))];
    }
    if (any.length === 1) {
      delete out.anyOf;
      return { ...out, ...(any[0] as { [key: string]: Json }) };
    }
    out.anyOf = any;
  }
  return out;
}

function inputSchema(schema: z.ZodType): Json {
  return strictSchema(z.toJSONSchema(schema, { io: 'input' }) as Json);
}

export interface ToolDefinition {
  readonly name: 'apply_changes' | 'get_subtree';
  readonly description: string;
  readonly input_schema: Json;
  readonly strict?: true;
  readonly eager_input_streaming: true;
}

let definitions: readonly ToolDefinition[] | null = null;

/** The two tools as the model is shown them. */
export function toolDefinitions(): readonly ToolDefinition[] {
  return (definitions ??= [
    {
      name: 'apply_changes',
      description:
        'Apply a set of edits to the open document immediately, as one undoable step. Operations run in order. Reference existing topics by the ids in the snapshot; new topics use temporary ids new:N, declared in add_node before use. Returns {applied, idMap, results}; each result is {index, ok, id} or {index, ok:false, error}: fix and resend only the failed operations.',
      input_schema: inputSchema(toolSchemas().changeRequest),
      eager_input_streaming: true,
    },
    {
      name: 'get_subtree',
      description:
        "Return the full snapshot (titles, notes, tags, tasks, priority, links) of one topic and its descendants down to `depth` levels. Use when the snapshot is marked 'outline only' or when elided notes are needed.",
      input_schema: inputSchema(toolSchemas().subtreeRequest),
      strict: true,
      eager_input_streaming: true,
    },
  ]);
}

/** The validator's message for input that does not fit, in one line. */
export function validationMessage(error: z.ZodError): string {
  return error.issues.map((i) => `${i.path.join('.') || '(input)'}: ${i.message}`).join('; ');
}
