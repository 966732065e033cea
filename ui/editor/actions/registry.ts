// The action registry: every user command by id, run through one entry point from keys,
// buttons, in-page menus and the native menu, with the same enabling and guards everywhere.
import { isMessageKey, translate, type MessageKey } from '../messages/messages';

/** "ui": pointer (toolbar, context menus, buttons); "key": the key dispatch; "menu": the native menu. */
export type RunSource = 'ui' | 'key' | 'menu';

export interface Action {
  readonly id: string;
  /** Message key of the display label. */
  readonly label: MessageKey;
  /** Does the work; answering false means not handled (a key press then goes on to the system). */
  readonly run: (source: RunSource) => boolean | void;
  /** Absent means always enabled. */
  readonly enabled?: () => boolean;
  /** Present only on actions shown as check items. */
  readonly checked?: () => boolean;
  /** The services it needs that nobody provides now (then it is never enabled). */
  readonly missing?: () => readonly string[];
}

/** An action that cannot run now for want of services. */
export interface UnprovidedAction {
  readonly id: string;
  readonly missing: readonly string[];
}

export interface LastRun {
  readonly id: string;
  readonly source: RunSource;
  readonly at: number;
}

/** The facts `isAllowedNow` reads. */
export interface PageFacts {
  readonly docOpen: boolean;
  readonly settingsShowing: boolean;
}

export interface ActionRegistryOptions {
  /** Monotonic clock in milliseconds (default `performance.now`). */
  readonly now?: () => number;
  /** Whether a document is open and the settings page is showing (default: no document). */
  readonly page?: () => PageFacts;
}

/** Runs of one action from two different non-"ui" sources closer than this count as one. */
export const DEDUP_WINDOW_MS = 50;

/** Actions that run with no document open and while the settings page is showing. */
export const ACTIONS_WITHOUT_DOCUMENT: readonly string[] = [
  'app.settings',
  'app.quit',
  'file.new',
  'file.import',
  'file.save',
  'file.close',
  'view.library',
  'help.notices',
];
const WITHOUT_DOCUMENT = new Set(ACTIONS_WITHOUT_DOCUMENT);

export class ActionRegistry {
  private readonly actions = new Map<string, Action>();
  private readonly now: () => number;
  private readonly page: () => PageFacts;
  private holders = 0;
  private last: LastRun | null = null;

  constructor(options: ActionRegistryOptions = {}) {
    this.now = options.now ?? (() => performance.now());
    this.page = options.page ?? (() => ({ docOpen: false, settingsShowing: false }));
  }

  /** Stores each action under its id; a later registration of an id replaces the earlier one. */
  register(list: readonly Action[]): void {
    for (const a of list) this.actions.set(a.id, a);
  }

  get(id: string): Action | undefined {
    return this.actions.get(id);
  }

  ids(): string[] {
    return [...this.actions.keys()];
  }

  /** The actions whose services are not all provided now, in registration order. */
  unprovided(): UnprovidedAction[] {
    const out: UnprovidedAction[] = [];
    for (const a of this.actions.values()) {
      const missing = a.missing?.() ?? [];
      if (missing.length > 0) out.push({ id: a.id, missing });
    }
    return out;
  }

  /** The translated label of a registered action, or the id itself. */
  label(id: string): string {
    const a = this.actions.get(id);
    return a && isMessageKey(a.label) ? translate(a.label) : id;
  }

  /** Registered and its `enabled` (when it has one) answers true. */
  isEnabled(id: string): boolean {
    const a = this.actions.get(id);
    return a !== undefined && (a.enabled?.() ?? true);
  }

  /** What its `checked` answers, or undefined for an action that is not a check item. */
  isChecked(id: string): boolean | undefined {
    return this.actions.get(id)?.checked?.();
  }

  /** Stops all runs until the returned function is called (once counts, however often it is called). */
  hold(): () => void {
    this.holders++;
    let released = false;
    return () => {
      if (released) return;
      released = true;
      this.holders--;
    };
  }

  held(): boolean {
    return this.holders > 0;
  }

  /** A document is open and the settings page is not showing, or the action works without one. */
  isAllowedNow(id: string): boolean {
    if (WITHOUT_DOCUMENT.has(id)) return true;
    const page = this.page();
    return page.docOpen && !page.settingsShowing;
  }

  lastRun(): LastRun | null {
    return this.last;
  }

  /** Runs an action; true when handled (also when a guard swallowed it), false when the key should go on. */
  run(id: string, source: RunSource = 'ui'): boolean {
    const now = this.now();
    const last = this.last;
    // A shortcut that arrives both as a key press and as the native menu's accelerator runs once.
    if (
      source !== 'ui' &&
      last !== null &&
      last.id === id &&
      last.source !== source &&
      last.source !== 'ui' &&
      now - last.at < DEDUP_WINDOW_MS
    ) {
      return true;
    }
    this.last = { id, source, at: now };
    if (this.held()) return true;
    const action = this.actions.get(id);
    if (!action || !(action.enabled?.() ?? true)) return false;
    if (!this.isAllowedNow(id)) return true;
    return action.run(source) !== false;
  }
}
