// The keys that differ between two versions of a persistent map.
import { describe, expect, test } from 'vitest';
import { emptyMap, mapFromEntries, type PersistentMap } from './persistentMap';

const sorted = (keys: string[]) => [...keys].sort();

/** Every key whose value differs, by brute force. */
function expected<T>(a: ReadonlyMap<string, T>, b: ReadonlyMap<string, T>): string[] {
  const keys = new Set([...a.keys(), ...b.keys()]);
  return sorted([...keys].filter((k) => a.has(k) !== b.has(k) || a.get(k) !== b.get(k)));
}

describe('changedKeys', () => {
  const base = mapFromEntries(Array.from({ length: 3000 }, (_, i) => [`k${i}`, { n: i }] as const));
  const same = base.get('k5')!;

  test.each<[string, (m: PersistentMap<{ n: number }>) => PersistentMap<{ n: number }>, string[]]>([
    ['nothing', (m) => m, []],
    ['the same value set again', (m) => m.set('k5', same), []],
    ['one value replaced', (m) => m.set('k5', { n: 5 }), ['k5']],
    ['a key added and one deleted', (m) => m.set('__proto__', { n: -1 }).delete('k7'), ['__proto__', 'k7']],
    ['a key deleted and put back with its old value', (m) => m.delete('k9').set('k9', base.get('k9')!), []],
    [
      'enough keys added to grow the table',
      (m) => m.withMutations((w) => {
        for (let i = 3000; i < 9000; i++) w.set(`k${i}`, { n: i });
        w.delete('k1');
      }),
      ['k1', ...Array.from({ length: 6000 }, (_, i) => `k${3000 + i}`)],
    ],
  ])('%s', (_name, change, keys) => {
    const next = change(base);
    expect(sorted(next.changedKeys(base))).toEqual(sorted(keys));
    expect(sorted(next.changedKeys(base))).toEqual(expected(base, next));
    // Backwards the same keys differ.
    expect(sorted(base.changedKeys(next))).toEqual(sorted(keys));
  });

  test('compares with an unrelated map and with a plain Map', () => {
    const other = emptyMap<number>().set('a', 1).set('b', 2).set('constructor', 3);
    const plain = new Map([['a', 1], ['c', 4]]);
    expect(sorted(other.changedKeys(plain))).toEqual(['b', 'c', 'constructor']);
    expect(sorted(other.changedKeys(emptyMap()))).toEqual(['a', 'b', 'constructor']);
  });

  test('finds each change among many random versions', () => {
    let seed = 11;
    const rnd = () => (seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff;
    let m = emptyMap<number>();
    for (let step = 0; step < 300; step++) {
      const next = m.withMutations((w) => {
        const count = 1 + Math.floor(rnd() * 40);
        for (let i = 0; i < count; i++) {
          const key = `r${Math.floor(rnd() * 2000)}`;
          if (rnd() < 0.3) w.delete(key);
          else w.set(key, Math.floor(rnd() * 3));
        }
      });
      expect(sorted(next.changedKeys(m))).toEqual(expected(m, next));
      m = next;
    }
  });
});

describe('forEachFrom', () => {
  const map = mapFromEntries(Array.from({ length: 3000 }, (_, i) => [`k${i}`, i] as const));

  test.each([[1], [7], [500], [5000]])('a walk of %i entries at a time visits every entry once, in iteration order', (count) => {
    const seen: string[] = [];
    let steps = 0;
    let at = 0;
    do {
      const before = seen.length;
      at = map.forEachFrom(at, count, (v, k) => {
        expect(map.get(k)).toBe(v);
        seen.push(k);
      });
      steps++;
      // A step visits at least as many entries as asked for, unless the map ends.
      if (at >= 0) expect(seen.length - before).toBeGreaterThanOrEqual(count);
    } while (at >= 0);
    expect(seen).toEqual([...map.keys()]);
    expect(steps).toBeLessThanOrEqual(Math.ceil(3000 / count));
  });

  test('an empty map is walked at once', () => {
    expect(emptyMap<number>().forEachFrom(0, 10, () => expect.unreachable())).toBe(-1);
  });
});

describe('changes made in steps', () => {
  test('give the version withMutations gives, on random changes that grow the table or not', () => {
    let seed = 7;
    const rnd = () => (seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff;
    for (const [size, count] of [[0, 10], [50, 6000], [3000, 200], [3000, 20000]] as const) {
      const base = mapFromEntries(Array.from({ length: size }, (_, i) => [`k${i}`, i] as const));
      // Sets of new and old keys, replacements, deletions of present and absent keys, repeats.
      const changes: [string, number | undefined][] = Array.from({ length: count }, () => {
        const key = `k${Math.floor(rnd() * (size + count))}`;
        return [key, rnd() < 0.25 ? undefined : Math.floor(rnd() * 100)];
      });
      const whole = base.withMutations((m) => {
        for (const [k, v] of changes) {
          if (v === undefined) m.delete(k);
          else m.set(k, v);
        }
      });
      const steps = base.withChangesSteps(changes, changes.length);
      let r = steps.next();
      while (!r.done) r = steps.next();
      const stepped = r.value;
      expect(stepped.size).toBe(whole.size);
      expect(new Map(stepped)).toEqual(new Map(whole));
      expect(sorted(stepped.changedKeys(base))).toEqual(expected(base, stepped));
      // The version stepped from is left as it was.
      expect(base.size).toBe(size);
    }
  });
  test('with removed keys and a recorder, tell and give what the changes made one by one would', () => {
    let seed = 11;
    const rnd = () => (seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff;
    // A few changes, made in their order, and thousands, made a bucket at a time.
    for (const [size, removes, count] of [[40, 5, 20], [3000, 1500, 40], [3000, 1500, 3000], [100, 0, 5000]] as const) {
      const base = mapFromEntries(Array.from({ length: size }, (_, i) => [`k${i}`, i] as const));
      const key = () => `k${Math.floor(rnd() * (size + 200))}`;
      // Removed keys present and absent, some twice; changes that set, replace, set the same value
      // again, set one the recorder counts as the same, delete, and change a removed key again.
      const removed = Array.from({ length: removes }, key);
      const changes: [string, number | undefined][] = Array.from({ length: count }, () => {
        const r = rnd();
        const k = r < 0.2 && removes > 0 ? removed[Math.floor(rnd() * removes)]! : key();
        return [k, r < 0.35 ? undefined : r < 0.45 ? (base.get(k) ?? 1) : Math.floor(rnd() * 50) * 2];
      });
      // Even numbers count as the same as the next odd one.
      const same = (a: number, b: number) => a >> 1 === b >> 1;
      const want = new Map(base);
      const told: string[] = [];
      const make = (k: string, v: number | undefined, listed: boolean) => {
        const before = want.get(k);
        if (v === before || (v !== undefined && before !== undefined && same(v, before))) return;
        told.push(`${k} ${before} ${v} ${listed}`);
        if (v === undefined) want.delete(k);
        else want.set(k, v);
      };
      for (const k of removed) make(k, undefined, true);
      for (const [k, v] of changes) make(k, v, false);
      const heard: string[] = [];
      const steps = base.withChangesSteps(changes, count, removed, {
        same,
        differs: (k, before, now, listed) => heard.push(`${k} ${before} ${now} ${listed}`),
      });
      let r = steps.next();
      while (!r.done) r = steps.next();
      // Each key's changes are told in their order; the keys may come in any.
      const byKey = (lines: string[]) => [...lines.entries()].sort(([i, a], [j, b]) => a.split(' ')[0]!.localeCompare(b.split(' ')[0]!) || i - j).map(([, l]) => l);
      expect(byKey(heard)).toEqual(byKey(told));
      expect(new Map(r.value)).toEqual(want);
      expect(r.value.size).toBe(want.size);
      expect(base.size).toBe(size);
    }
  });
});
