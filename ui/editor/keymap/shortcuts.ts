// Shortcut texts for tooltips and menus, and the accelerators of the native menu.
import { firstBindingOf, menuBindingOf } from './bindings';
import { IS_MAC } from './chord';

const COMMON: Readonly<Record<string, string>> = {
  Ctrl: '⌃',
  Enter: '↩',
  Backspace: '⌫',
  Delete: '⌦',
  Escape: 'Esc',
  ArrowUp: '↑',
  ArrowDown: '↓',
  ArrowLeft: '←',
  ArrowRight: '→',
  Tab: '⇥',
  Space: 'Space',
};
const MAC: Readonly<Record<string, string>> = { Mod: '⌘', Alt: '⌥', Shift: '⇧' };
const OTHER: Readonly<Record<string, string>> = { Mod: 'Ctrl+', Alt: 'Alt+', Shift: 'Shift+' };

/** The parts of a chord text ("Mod+Shift+=" → Mod, Shift, =). */
function partsOf(keys: string): string[] {
  return keys.split('+');
}

/** The action's first binding as shown: "⌘⇧Z" on the Mac, "Ctrl+Shift+Z" elsewhere; null without one. */
export function shortcutText(action: string, mac: boolean = IS_MAC): string | null {
  const binding = firstBindingOf(action);
  if (!binding) return null;
  const platform = mac ? MAC : OTHER;
  return partsOf(binding.keys)
    .map((p) => (Object.hasOwn(platform, p) ? platform[p]! : Object.hasOwn(COMMON, p) ? COMMON[p]! : p))
    .join('');
}

/** The native menu's accelerator ("CmdOrCtrl+Up", "CmdOrCtrl+Plus"), only for map bindings with "Mod". */
export function menuAccelerator(action: string): string | null {
  const binding = menuBindingOf(action);
  if (!binding) return null;
  const parts = partsOf(binding.keys);
  if (!parts.includes('Mod')) return null;
  const firstOnly: [string, string][] = [
    ['Mod', 'CmdOrCtrl'],
    ['ArrowUp', 'Up'],
    ['ArrowDown', 'Down'],
    ['=', 'Plus'],
  ];
  for (const [from, to] of firstOnly) {
    const at = parts.indexOf(from);
    if (at >= 0) parts[at] = to;
  }
  return parts.join('+');
}

/** The menu binding uses "Mod" and is limited to views: its chord belongs to a focused text field. */
export function isFieldSensitive(action: string): boolean {
  const binding = menuBindingOf(action);
  return binding !== undefined && partsOf(binding.keys).includes('Mod') && binding.ctx !== 'any';
}
