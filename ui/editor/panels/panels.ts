// The one way side panels open and close: user requests and window width both go through the
// page's `PanelFit`, whose answer is written to the view store. Installed once by the shell, which
// then re-checks on resizes, locale and font changes, and panel changes made some other way.
import { localeStore } from '../messages/locale';
import type { ViewFields, ViewStore } from '../map/viewStore';
import { PanelFit, type FitTrigger, type FloatbarMetrics, type Panels } from './panelFit';

export interface PanelsController {
  setLibrary(open: boolean): void;
  toggleLibrary(): void;
  /** Sets the right panels; `extra` fields are written with them. */
  setRight(panels: { inspector?: boolean; chat?: boolean }, extra?: Partial<ViewFields>): void;
  toggleInspector(): void;
  toggleChat(): void;
  recheck(): void;
  install(): () => void;
}

const RECHECK_DELAY_MS = 50;

/** The toolbar's measurements, or null when any of its parts is missing or the centre has no width. */
export function measureFloatbar(doc: Document = document): FloatbarMetrics | null {
  const bar = doc.querySelector<HTMLElement>('.qv-main .qv-floatbar');
  const center = bar?.querySelector<HTMLElement>('.qv-floatbar__center');
  const end = bar?.querySelector<HTMLElement>('.qv-floatbar__side--end');
  const title = bar?.querySelector<HTMLElement>('.qv-floatbar__title');
  const label = title?.querySelector<HTMLElement>('.qv-label');
  if (!bar || !center || !end || !title || !label) return null;
  const switchW = center.getBoundingClientRect().width;
  if (switchW <= 0) return null;
  const px = (v: string) => parseFloat(v) || 0;
  const barStyle = getComputedStyle(bar);
  const endGap = px(getComputedStyle(end).columnGap);
  const kids = [...end.children] as HTMLElement[];
  const endW = kids.reduce((w, k) => w + k.getBoundingClientRect().width, 0) + Math.max(0, kids.length - 1) * endGap;
  const titleStyle = getComputedStyle(title);
  const labelStyle = getComputedStyle(label);
  const spacing = px(labelStyle.letterSpacing);
  return {
    pad: px(barStyle.paddingLeft),
    gap: px(barStyle.columnGap),
    switchW,
    endW,
    titleMin: px(titleStyle.paddingLeft) + px(titleStyle.paddingRight) + minTitleWidth(labelStyle.font, px(labelStyle.fontSize), spacing),
  };
}

let canvas: HTMLCanvasElement | null = null;

function minTitleWidth(font: string, fontSize: number, spacing: number): number {
  canvas ??= typeof document !== 'undefined' ? document.createElement('canvas') : null;
  const ctx = canvas?.getContext('2d') ?? null;
  if (!ctx || font === '') return 2 * (fontSize || 11) + 2 * spacing;
  ctx.font = font;
  return Math.max(ctx.measureText('M…').width, ctx.measureText('中…').width) + 2 * spacing;
}

export function createPanels(view: ViewStore, measure: () => FloatbarMetrics | null = measureFloatbar): PanelsController {
  const fit = new PanelFit();
  let metrics: FloatbarMetrics | null = null;
  let ownWrite = false;

  const run = (req: Panels, trigger: FitTrigger, extra?: Partial<ViewFields>): void => {
    metrics = measure() ?? metrics;
    const v = view.getState();
    const out = fit.fit(req, { windowW: window.innerWidth, native: document.querySelector('.qv-app[data-native]') !== null, metrics, presenting: v.presenting }, trigger);
    const changed = out.library !== v.libraryOpen || out.inspector !== v.inspectorOpen || out.chat !== v.chatOpen;
    if (!changed && extra === undefined) return;
    ownWrite = true;
    try {
      v.set({ ...extra, libraryOpen: out.library, inspectorOpen: out.inspector, chatOpen: out.chat });
    } finally {
      ownWrite = false;
    }
  };
  const current = (): Panels => {
    const v = view.getState();
    return { library: v.libraryOpen, inspector: v.inspectorOpen, chat: v.chatOpen };
  };

  const setLibrary = (open: boolean): void => {
    const now = current();
    const trigger = fit.libraryRequest(open, now.library);
    if (trigger !== null) run({ ...now, library: open }, trigger);
  };
  const setRight = (panels: { inspector?: boolean; chat?: boolean }, extra?: Partial<ViewFields>): void => {
    const now = current();
    const next = { ...now, inspector: panels.inspector ?? false, chat: panels.chat ?? false };
    // One right panel at a time: the assistant and the inspector share the place.
    if (next.inspector && next.chat) next.chat = false;
    run(next, fit.rightRequest(next.inspector || next.chat, now.inspector || now.chat), extra);
  };

  return {
    setLibrary,
    toggleLibrary: () => setLibrary(!view.getState().libraryOpen),
    setRight,
    toggleInspector: () => setRight({ inspector: !view.getState().inspectorOpen }),
    toggleChat: () => setRight({ chat: !view.getState().chatOpen }),
    recheck: () => run(current(), 'resize'),
    install() {
      const recheck = () => run(current(), 'resize');
      const timers = new Set<ReturnType<typeof setTimeout>>();
      const later = () => {
        const t = setTimeout(() => {
          timers.delete(t);
          recheck();
        }, RECHECK_DELAY_MS);
        timers.add(t);
      };
      window.addEventListener('resize', recheck);
      const stopLocale = localeStore.subscribe(later);
      const fonts = document.fonts;
      fonts?.addEventListener?.('loadingdone', later);
      const stopView = view.subscribe((s, prev) => {
        if (ownWrite) return;
        if (s.libraryOpen !== prev.libraryOpen || s.inspectorOpen !== prev.inspectorOpen || s.chatOpen !== prev.chatOpen || s.presenting !== prev.presenting || s.page !== prev.page) {
          queueMicrotask(recheck);
        }
      });
      return () => {
        window.removeEventListener('resize', recheck);
        stopLocale();
        fonts?.removeEventListener?.('loadingdone', later);
        stopView();
        for (const t of timers) clearTimeout(t);
      };
    },
  };
}
