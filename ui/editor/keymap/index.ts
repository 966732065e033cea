// Public interface of the keymap: bindings per context, chords, shortcut texts, native menu
// accelerators and the window's key dispatch.
export type { KeyBinding, KeyContext } from './bindings';
export { KEY_BINDINGS, bindingApplies, bindingFor, firstBindingOf, menuBindingOf } from './bindings';
export type { ChordEvent } from './chord';
export { IS_MAC, chordOf, isMacText, keyNameOf } from './chord';
export { isFieldSensitive, menuAccelerator, shortcutText } from './shortcuts';
export type { KeyDispatchDeps } from './dispatch';
export {
  currentKeyContext,
  defaultKeyDispatchDeps,
  dispatchKey,
  installKeyDispatch,
  isComposingEvent,
} from './dispatch';
export { pageMenuActions } from './menuActions';
