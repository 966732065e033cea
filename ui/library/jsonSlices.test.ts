import { expect, test } from 'vitest';
import { parseJsonSteps } from './jsonSlices';

function parse(text: string): { value: unknown; steps: number } {
  const steps = parseJsonSteps(text);
  for (let n = 0; ; n++) {
    const r = steps.next();
    if (r.done) return { value: r.value, steps: n };
  }
}

/** A map file's shape with `n` topics whose titles hold quotes, backslashes and text outside ASCII. */
function bigFile(n: number, space?: number): string {
  const nodes: Record<string, unknown> = {};
  for (let i = 0; i < n; i++) nodes[`t${i}`] = { id: `t${i}`, childIds: [], title: `Topic "${i}" \\ 中心 😀 {[`, tags: ['a,b'], n: i / 3 };
  return JSON.stringify({ format: 'trellune', document: { id: 'd', nodes, layout: 'balanced' }, viewHints: { zoom: { k: 1 } } }, null, space);
}

test.each([
  ['a map file with an indent', bigFile(1200, 1)],
  ['a map file without blank space', bigFile(1200)],
  ['repeated keys, the last one wins in the first place', '{"a": 1, "b": {"x": {"k": 1, "j": 2, "k": 3}}, "a": 2}'],
  ['"__proto__" and index keys as own members', '{"__proto__": {"__proto__": {"__proto__": 1, "2": 0, "1": 0}}, "10": 1, "9": 2}'],
  ['empty objects and nested lists', ' \n{ "a" : { } , "b" : { "c" : { } }, "d": [[], {"e": [1, {"f": null}]}] } \r\n\t'],
  ['strings ending in backslashes', '{"a\\\\": {"b": {"c\\\\\\"": "\\\\"}}}'],
  ['a top level that is not an object', ' [1, {"a": 2}] '],
  ['a bare number', '-1.5e3'],
])('%s: the value JSON.parse gives', (_name, text) => {
  const { value } = parse(text);
  expect(value).toEqual(JSON.parse(text));
  if (typeof value === 'object' && value !== null) expect(JSON.stringify(value)).toBe(JSON.stringify(JSON.parse(text)));
});

test('a large topic table is parsed in many steps', () => {
  expect(parse(bigFile(1200, 1)).steps).toBeGreaterThanOrEqual(5);
});

test.each([
  ['a comma after the last member', '{"a": {"b": {"c": 1,}}}'],
  ['a comma after the last member of the top level', '{"a": 1,}'],
  ['a missing comma between walked members', '{"a": {} "b": 1}'],
  ['a missing comma between pieces of the deepest level', '{"a": {"b": {"c": 1 "d": 2}}}'],
  ['a missing colon', '{"a" 1}'],
  ['an unclosed object', '{"a": {"b": 1}'],
  ['an unclosed string', '{"a": "b}'],
  ['text after the value', '{"a": 1} x'],
  ['two values', '{} {}'],
  ['a bad literal', '{"a": {"b": {"c": tru}}}'],
  ['an unquoted key', '{a: 1}'],
  ['a control character in a string', '{"a": {"b": {"c": "x\ny"}}}'],
  ['a byte-order mark in front', '\uFEFF{}'],
  ['nothing', ''],
])('%s is refused as JSON.parse refuses it', (_name, text) => {
  expect(() => JSON.parse(text)).toThrow(SyntaxError);
  expect(() => parse(text)).toThrow(SyntaxError);
});
