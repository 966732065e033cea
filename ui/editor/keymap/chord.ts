// Key events as chord texts, named by the physical key so that modifiers that change the
// produced character (Option, Shift) still match.

/** True for the platform or user-agent text of a Mac, iPhone or iPad. */
export function isMacText(text: string | undefined | null): boolean {
  return typeof text === 'string' && /Mac|iPhone|iPad/.test(text);
}

/** Whether this page runs on a Mac: "Mod" is then the Command key. */
export const IS_MAC: boolean =
  typeof navigator !== 'undefined' && (isMacText(navigator.platform) || isMacText(navigator.userAgent));

const PUNCTUATION: Readonly<Record<string, string>> = {
  Period: '.',
  Comma: ',',
  Slash: '/',
  Equal: '=',
  Minus: '-',
  BracketLeft: '[',
  BracketRight: ']',
  Semicolon: ';',
  Quote: "'",
  Backquote: '`',
  Backslash: '\\',
};

/** The key-event fields a chord is made of. */
export type ChordEvent = Pick<KeyboardEvent, 'key' | 'code' | 'metaKey' | 'ctrlKey' | 'altKey' | 'shiftKey'>;

/** The key's name: letter or digit from the physical key code, punctuation unshifted, else the key name. */
export function keyNameOf(event: Pick<KeyboardEvent, 'key' | 'code'>): string {
  const code = event.code ?? '';
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1]!;
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit) return digit[1]!;
  if (Object.hasOwn(PUNCTUATION, code)) return PUNCTUATION[code]!;
  const name = event.key === ' ' ? 'Space' : event.key;
  return [...name].length === 1 ? name.toUpperCase() : name;
}

/** "Mod" (Command on the Mac, Control elsewhere), "Ctrl" (Control on the Mac), "Alt", "Shift", then the key. */
export function chordOf(event: ChordEvent, mac: boolean = IS_MAC): string {
  const parts: string[] = [];
  if (mac ? event.metaKey : event.ctrlKey) parts.push('Mod');
  if (mac && event.ctrlKey) parts.push('Ctrl');
  if (event.altKey) parts.push('Alt');
  if (event.shiftKey) parts.push('Shift');
  parts.push(keyNameOf(event));
  return parts.join('+');
}
