// One test for "a JSON object" wherever records from files, the native side or storage come in.

/** A plain object: not null, not a list. */
export function isPlainObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}
