// Opening and closing the settings page, and its key handler. The page itself only draws
// (SettingsPage.tsx); whether it shows is the view store's `page`, so the shell, the actions and the
// native menu all read one fact. The focus that was somewhere in the document when the page opened
// goes back there when it closes.

import { ACTIONS_WITHOUT_DOCUMENT, editorServices, provideService } from '../actions';
import { stopEditing } from '../commands';
import { bindingFor, chordOf, isComposingEvent } from '../keymap';
import { SHOWN_MAP } from '../map/shownView';
import { viewStore, type ViewStore } from '../map/viewStore';
import { appendKeyLayer } from '../overlays/keyLayers';
import { closeContextMenu } from '../overlays/menuStores';

/** The page's region; focus inside it is never handed back to. */
export const SETTINGS_PAGE_SELECTOR = '.qv-settingspage';
/** The Assistant section, scrolled to the top by `openAssistantSettings`. */
export const ASSISTANT_SECTION_ID = 'qv-settings-assistant';

/** Shows the page, unless it shows already or a presentation runs. */
export function openSettings(view: ViewStore = viewStore): void {
  const state = view.getState();
  if (state.page === 'settings' || state.presenting) return;
  const store = editorServices.get('store');
  if (store && store.selection.editingId !== null) stopEditing(store);
  closeContextMenu();
  const active = document.activeElement;
  remembered = active instanceof HTMLElement && active !== document.body ? active : null;
  state.set({ page: 'settings' });
}

/** Goes back to the document and, a frame later, to the element that had the focus. */
export function closeSettings(view: ViewStore = viewStore): void {
  if (view.getState().page !== 'settings') return;
  view.getState().set({ page: 'doc' });
  const back = remembered;
  remembered = null;
  requestAnimationFrame(() => {
    const target =
      back?.isConnected && back.closest(SETTINGS_PAGE_SELECTOR) === null
        ? back
        : document.querySelector<HTMLElement>(SHOWN_MAP) ?? document.querySelector<HTMLElement>('.qv-outline__col');
    target?.focus({ preventScroll: true });
  });
}

export function toggleSettings(view: ViewStore = viewStore): void {
  if (view.getState().page === 'settings') closeSettings(view);
  else openSettings(view);
}

/** The page with its Assistant section at the top of its scroll area (the chat panel's way in). */
export function openAssistantSettings(view: ViewStore = viewStore): void {
  openSettings(view);
  if (view.getState().page !== 'settings') return;
  requestAnimationFrame(() => document.getElementById(ASSISTANT_SECTION_ID)?.scrollIntoView({ block: 'start' }));
}

/**
 * The page's key handler, asked after every open dialog and menu: Escape closes the page; a chord
 * bound to an action that works without a document goes on to the keymap; every other key stops
 * here with its default left alone, so the page's fields take typing and no editing action runs.
 */
export function settingsPageKey(event: KeyboardEvent, view: ViewStore = viewStore, mac?: boolean): boolean {
  if (view.getState().page !== 'settings') return false;
  if (event.key === 'Escape') {
    if (isComposingEvent(event)) return true;
    event.preventDefault();
    closeSettings(view);
    return true;
  }
  const binding = bindingFor(chordOf(event, mac), 'map');
  return !(binding !== undefined && PASSED.has(binding.action));
}

/** Installs the key handler and the `app.settings` action's service for the life of the page. */
export function installSettingsPage(view: ViewStore = viewStore): () => void {
  const removeKeys = appendKeyLayer((event) => settingsPageKey(event, view));
  const withdraw = provideService('settingsPage', { toggle: () => toggleSettings(view) });
  return () => {
    withdraw();
    removeKeys();
  };
}

const PASSED = new Set(ACTIONS_WITHOUT_DOCUMENT);
let remembered: HTMLElement | null = null;
