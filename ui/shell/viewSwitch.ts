// The switch between the map and the outline. Each topic's title carries "data-flip" with its
// identifier in both views, so the switch measures the titles before, renders the other view at
// once and measures them again. Each title that had a place before travels from its old place to its
// new one as a copy on a layer above the main area, while its own element waits unseen; the rest of
// the new view — fills, lines, secondary parts and the titles that only fade — waits 120 ms, then
// fades in over 160 ms as one layer. A switch thus animates a few dozen small copies and one opacity,
// never a style change of every topic of a big map. Titles that have no place in one of the two
// views, or that are off screen in both on a big map, only fade.
import { cssEasing } from '../editor/map/easing';
import { SHOWN_MAP } from '../editor/map/shownView';
import type { ViewMode, ViewStore } from '../editor/map/viewStore';
import { visibleIds, type DocumentStore } from '../editor/model';
import { OVERSCAN, ROW_HEIGHT } from '../editor/outline';
import { motionSettings } from '../editor/theme/motion';

export const SWITCH_FADE_DELAY_MS = 120;
export const SWITCH_FADE_MS = 160;
export const SWITCH_MOVE_MS = 320;
/** Above this many visible topics, titles off screen before and after only fade. */
export const SWITCH_MOVE_LIMIT = 400;
/** The view's fade when nothing moves (reduced motion). */
export const SWITCH_FALLBACK_FADE_MS = 120;
/** Marks a title of the new view whose copy travels in its stead; the style sheet keeps it unseen. */
export const TRAVELLING = 'data-flip-travel';
/** The layer of the travelling copies, above the views of the main area. */
export const COPIES_CLASS = 'qv-flipcopies';

export interface ViewSwitchEnv {
  readonly view: ViewStore;
  /** The open map's store. */
  store(): DocumentStore;
  /** Applies a change of the view store and renders it before returning. */
  renderNow(change: () => void): void;
  /** The main area ("qv-main"). */
  main(): HTMLElement | null;
}

export interface ViewSwitch {
  switchView(mode: ViewMode): void;
  dispose(): void;
}

interface Box {
  readonly left: number;
  readonly top: number;
  readonly width: number;
  readonly height: number;
}

export function createViewSwitch(env: ViewSwitchEnv): ViewSwitch {
  let phaseTimer: ReturnType<typeof setTimeout> | undefined;
  let endTimer: ReturnType<typeof setTimeout> | undefined;
  /** The titles whose copies travel, and the layer of the copies. */
  let travelling: HTMLElement[] = [];
  let copies: HTMLElement | null = null;
  const clear = (): void => {
    clearTimeout(phaseTimer);
    clearTimeout(endTimer);
    for (const el of travelling) el.removeAttribute(TRAVELLING);
    travelling = [];
    copies?.remove();
    copies = null;
  };
  const end = (): void => {
    clear();
    env.view.getState().set({ transitioning: false, flipPhase: null });
  };

  return {
    switchView(mode) {
      const v = env.view.getState();
      if (v.mode === mode || v.transitioning) return;
      const { doc, selection } = env.store();
      const start = v.focusRootId !== null && doc.nodes.has(v.focusRootId) ? v.focusRootId : doc.rootId;
      const ids = visibleIds(doc, start);
      const anchor = selection.editingId ?? selection.anchorId;
      const visible = new Set(mode === 'outline' && anchor !== null ? rowsAround(ids, anchor) : ids);
      // Only the view shown: the one kept behind it has no boxes to measure.
      const leaving = shownView(env.main());
      const before = measure(leaving, visible);
      const motion = !motionSettings().reduced;
      // A caret left in the view that goes would make the page lay that view out again, hidden, as
      // the other view takes the focus: on a big map that alone costs several frames.
      const caret = window.getSelection();
      if (leaving !== null && caret !== null && caret.rangeCount > 0 && leaving.contains(caret.anchorNode)) caret.removeAllRanges();
      env.renderNow(() => v.set({ mode, transitioning: true, flipPhase: motion ? 'hide' : null }));
      // The outline opens with the anchor's row in the middle (its binding does so as it mounts).
      clear();
      const main = env.main();
      const shown = shownView(main);
      if (!motion || shown === null || main === null) {
        shown?.animate?.([{ opacity: 0 }, { opacity: 1 }], { duration: SWITCH_FALLBACK_FADE_MS, easing: 'linear' });
        endTimer = setTimeout(end, SWITCH_FALLBACK_FADE_MS);
        return;
      }
      // Everything but the travelling titles: the map's world (its dotted ground stays) or the rows.
      const faded = shown.querySelector<HTMLElement>(':scope > .qv-world, :scope > .qv-outline__col') ?? shown;
      faded.animate?.([{ opacity: 0 }, { opacity: 1 }], {
        duration: SWITCH_FADE_MS,
        delay: SWITCH_FADE_DELAY_MS,
        easing: 'linear',
        fill: 'backwards',
      });
      const big = ids.length > SWITCH_MOVE_LIMIT;
      const screen = { w: window.innerWidth, h: window.innerHeight };
      const layer = document.createElement('div');
      layer.className = COPIES_CLASS;
      layer.setAttribute('aria-hidden', 'true');
      copies = layer;
      main.append(layer);
      // On the map the travelling titles start in ink, as the topics' fills are not there yet.
      const toMap = shown.matches(SHOWN_MAP);
      afterLayout(shown, () => {
        if (copies !== layer) return;
        const origin = layer.getBoundingClientRect();
        const ink = toMap ? getComputedStyle(layer).color : '';
        const moves: { el: HTMLElement; old: Box; now: Box }[] = [];
        for (const el of shown.querySelectorAll<HTMLElement>('[data-flip]')) {
          const old = before.get(el.getAttribute('data-flip')!);
          if (old === undefined) continue;
          const now = el.getBoundingClientRect();
          if (big && !touches(old, screen) && !touches(now, screen)) continue;
          moves.push({ el, old, now });
        }
        // Read every title's look before the first copy changes the page, then write.
        const k = zoomOf(shown);
        const made = moves.map(({ el, old, now }) => travellingCopy(el, old, now, k, origin, ink));
        for (const [i, { el }] of moves.entries()) {
          el.setAttribute(TRAVELLING, '');
          travelling.push(el);
          layer.append(made[i]!.copy);
        }
        for (const m of made) m.play();
      });
      phaseTimer = setTimeout(() => env.view.getState().set({ flipPhase: 'fade' }), SWITCH_FADE_DELAY_MS);
      endTimer = setTimeout(end, SWITCH_MOVE_MS);
    },
    dispose: clear,
  };
}

/** The map or outline element shown in the main area. */
function shownView(main: HTMLElement | null): HTMLElement | null {
  return main?.querySelector<HTMLElement>(SHOWN_MAP) ?? main?.querySelector<HTMLElement>('.qv-outline') ?? null;
}

/**
 * Runs `fn` once the new view is laid out for its first frame, before that frame is painted: after
 * the views' own measuring (the outline's row heights) has moved what it moves.
 */
function afterLayout(view: HTMLElement, fn: () => void): void {
  if (typeof ResizeObserver !== 'function') {
    fn();
    return;
  }
  const observer = new ResizeObserver(() => {
    observer.disconnect();
    if (view.isConnected) fn();
  });
  observer.observe(view);
}

/**
 * The rows that the outline can give elements to when it opens with the anchor's row in the middle
 * (or as near as its ends allow): rows are at least one line high, so no more of them fit above and
 * below than this. Only their titles can travel from the map, so only theirs are measured there.
 */
export function rowsAround(ids: readonly string[], anchor: string): readonly string[] {
  const at = ids.indexOf(anchor);
  if (at < 0) return ids;
  const half = Math.ceil((window.innerHeight / 2 + OVERSCAN) / ROW_HEIGHT) + 2;
  const length = 2 * half + 1;
  const from = Math.max(0, Math.min(at - half, ids.length - length));
  return ids.slice(from, from + length);
}

/** The screen boxes of the titles under `root` whose topics are visible. */
function measure(root: HTMLElement | null, visible: ReadonlySet<string>): Map<string, Box> {
  const out = new Map<string, Box>();
  if (root === null) return out;
  for (const el of root.querySelectorAll<HTMLElement>('[data-flip]')) {
    const id = el.getAttribute('data-flip')!;
    if (visible.has(id) && !out.has(id)) out.set(id, el.getBoundingClientRect());
  }
  return out;
}

function touches(b: Box, screen: { w: number; h: number }): boolean {
  return b.left < screen.w && b.left + b.width > 0 && b.top < screen.h && b.top + b.height > 0;
}

/** The scale the view draws its titles at: the map's zoom, or 1. */
function zoomOf(view: HTMLElement): number {
  const world = view.querySelector<HTMLElement>(':scope > .qv-world');
  if (world === null) return 1;
  const scale = new DOMMatrixReadOnly(getComputedStyle(world).transform).a;
  return Number.isFinite(scale) && scale > 0 ? scale : 1;
}

/** The text properties a copy takes from its title, so that it draws the same lines. */
const LOOK = [
  'font-family',
  'font-size',
  'font-weight',
  'font-style',
  'font-stretch',
  'line-height',
  'letter-spacing',
  'white-space',
  'overflow-wrap',
  'word-break',
  'text-align',
  'text-decoration-line',
  'padding-top',
  'padding-right',
  'padding-bottom',
  'padding-left',
] as const;

/**
 * A copy of the title `el` standing where it stands now (`now`, on the screen; `origin` is the
 * copies' layer), drawn at the title's own size and scaled by `k` as the title is (the map's zoom), and
 * its animation from the old place: translated by the old minus the new corner and scaled by the
 * old height over the new one, about its top-left corner, over 320 ms on the expo curve. With `ink`
 * it starts in ink and takes the title's colour as the view fades in. A title that barely moves
 * stands still.
 */
function travellingCopy(el: HTMLElement, old: Box, now: Box, k: number, origin: Box, ink: string): { copy: HTMLElement; play(): void } {
  const style = getComputedStyle(el);
  // The title's own width, unrounded (and a hair wider), so that the copy breaks its lines where the
  // title does; its height follows from them.
  const own = now.width / k + 0.5;
  const copy = document.createElement('span');
  copy.setAttribute('data-flip', el.getAttribute('data-flip')!);
  // Titles are text: the copy takes the text, never markup.
  copy.textContent = el.textContent;
  for (const name of LOOK) copy.style.setProperty(name, style.getPropertyValue(name));
  copy.style.color = style.color;
  copy.style.left = `${now.left - origin.left}px`;
  copy.style.top = `${now.top - origin.top}px`;
  copy.style.width = `${own}px`;
  const rest = k === 1 ? 'none' : `scale(${k})`;
  copy.style.transform = rest;
  const dx = old.left - now.left;
  const dy = old.top - now.top;
  const ratio = now.height > 0 ? old.height / now.height : 1;
  const still = Math.abs(dx) < 0.5 && Math.abs(dy) < 0.5 && Math.abs(ratio - 1) <= 0.01;
  return {
    copy,
    play() {
      if (!still) {
        copy.animate([{ transform: `translate(${dx}px, ${dy}px) scale(${ratio * k})` }, { transform: rest }], {
          duration: SWITCH_MOVE_MS,
          easing: cssEasing('expo'),
        });
      }
      if (ink !== '' && style.color !== ink) {
        copy.animate([{ color: ink }, { color: style.color }], {
          duration: SWITCH_FADE_MS,
          delay: SWITCH_FADE_DELAY_MS,
          easing: 'linear',
          fill: 'backwards',
        });
      }
    },
  };
}
