// The switch between the map and the outline. Each topic's title carries "data-flip" with its
// identifier in both views, so the switch measures the titles before, renders the other view at
// once, measures them again and lets every title travel from its old place to its new one while the
// rest of the new view fades in; the view's own "data-flip" phase lets the style sheet hold back
// lines, secondary parts and the fading titles, then fade them in (160 ms from 120 ms in). Titles
// that have no place in one of the two views, or that are off screen in both on a big map, only fade.
import { cssEasing } from '../editor/map/easing';
import { SHOWN_MAP, SHOWN_OUTLINE } from '../editor/map/shownView';
import type { ViewMode, ViewStore } from '../editor/map/viewStore';
import { visibleIds, type DocumentStore } from '../editor/model';
import { motionSettings } from '../editor/theme/motion';

export const SWITCH_FADE_DELAY_MS = 120;
export const SWITCH_MOVE_MS = 320;
/** Above this many visible topics, titles off screen before and after only fade. */
export const SWITCH_MOVE_LIMIT = 400;
/** The view's fade when nothing moves (reduced motion). */
export const SWITCH_FALLBACK_FADE_MS = 120;
/**
 * Marks a title that travels or stays put. Every other title of the new view is hidden by the style
 * sheet while the phase is "hide" and fades in over 160 ms once it is "fade" (120 ms in), so a big
 * map's hundreds of fading titles cost one style change rather than an animation each.
 */
export const KEEP = 'data-flip-keep';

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
  const stopTimers = (): void => {
    clearTimeout(phaseTimer);
    clearTimeout(endTimer);
  };
  /** The titles that stay shown through the switch (they travel); the others fade in. */
  let kept: HTMLElement[] = [];
  const end = (): void => {
    for (const el of kept) el.removeAttribute(KEEP);
    kept = [];
    env.view.getState().set({ transitioning: false, flipPhase: null });
  };

  return {
    switchView(mode) {
      const v = env.view.getState();
      if (v.mode === mode || v.transitioning) return;
      const { doc } = env.store();
      const start = v.focusRootId !== null && doc.nodes.has(v.focusRootId) ? v.focusRootId : doc.rootId;
      const ids = visibleIds(doc, start);
      const visible = new Set(ids);
      // Only the view shown: the one kept behind it has no boxes to measure.
      const before = measure(shownView(env.main()), visible);
      const motion = !motionSettings().reduced;
      env.renderNow(() => v.set({ mode, transitioning: true, flipPhase: motion ? 'hide' : null }));
      // The outline opens with the anchor's row in the middle (its binding does so as it mounts).
      stopTimers();
      const shown = shownView(env.main());
      if (!motion || shown === null) {
        shown?.animate?.([{ opacity: 0 }, { opacity: 1 }], { duration: SWITCH_FALLBACK_FADE_MS, easing: 'linear' });
        endTimer = setTimeout(end, SWITCH_FALLBACK_FADE_MS);
        return;
      }
      const big = ids.length > SWITCH_MOVE_LIMIT;
      const screen = { w: window.innerWidth, h: window.innerHeight };
      afterLayout(shown, () => {
        // Only titles that had a place before are measured; the others fade through the style sheet.
        for (const el of shown.querySelectorAll<HTMLElement>('[data-flip]')) {
          const old = before.get(el.getAttribute('data-flip')!)?.box;
          if (old === undefined) continue;
          const box = el.getBoundingClientRect();
          if (big && !touches(old, screen) && !touches(box, screen)) continue;
          el.setAttribute(KEEP, '');
          kept.push(el);
          moveFrom(el, old, box);
        }
      });
      phaseTimer = setTimeout(() => env.view.getState().set({ flipPhase: 'fade' }), SWITCH_FADE_DELAY_MS);
      endTimer = setTimeout(end, SWITCH_MOVE_MS);
    },
    dispose: stopTimers,
  };
}

/** The map or outline element shown in the main area. */
function shownView(main: HTMLElement | null): HTMLElement | null {
  return main?.querySelector<HTMLElement>(SHOWN_MAP) ?? main?.querySelector<HTMLElement>(SHOWN_OUTLINE) ?? null;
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

/** The screen boxes of the titles under `root` whose topics are visible. */
function measure(root: HTMLElement | null, visible: ReadonlySet<string>): Map<string, { el: HTMLElement; box: Box }> {
  const out = new Map<string, { el: HTMLElement; box: Box }>();
  if (root === null) return out;
  for (const el of root.querySelectorAll<HTMLElement>('[data-flip]')) {
    const id = el.getAttribute('data-flip')!;
    if (visible.has(id) && !out.has(id)) out.set(id, { el, box: el.getBoundingClientRect() });
  }
  return out;
}

function touches(b: Box, screen: { w: number; h: number }): boolean {
  return b.left < screen.w && b.left + b.width > 0 && b.top < screen.h && b.top + b.height > 0;
}

function moveFrom(el: HTMLElement, old: Box, now: Box): void {
  const dx = old.left - now.left;
  const dy = old.top - now.top;
  const ratio = now.height > 0 ? old.height / now.height : 1;
  if (Math.abs(dx) < 0.5 && Math.abs(dy) < 0.5 && Math.abs(ratio - 1) <= 0.01) return;
  // The title may sit in a scaled layer (the map's zoom): its own pixels are screen pixels over that scale.
  const own = parseFloat(getComputedStyle(el).width);
  const k = own > 0 && now.width > 0 ? now.width / own : 1;
  el.animate(
    [
      { transformOrigin: '0 0', transform: `translate(${dx / k}px, ${dy / k}px) scale(${ratio})` },
      { transformOrigin: '0 0', transform: 'none' },
    ],
    { duration: SWITCH_MOVE_MS, easing: cssEasing('expo') },
  );
}
