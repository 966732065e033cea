// Filling a message text's {name} placeholders, on its own so that code without the current locale
// (an import worker) can give the English text of a key without the locale store and both tables.

export type ParamValue = string | number | boolean;

/**
 * Fills every "{name}" whose name the record holds (even 0, "" or false) in one pass, so a value
 * that itself holds braces is not expanded again; unknown names stay as written.
 */
export function formatMessage(text: string, params?: Readonly<Record<string, ParamValue>>): string {
  if (!params) return text;
  return text.replace(/\{(\w+)\}/g, (whole, name: string) =>
    Object.hasOwn(params, name) ? String(params[name]) : whole,
  );
}
