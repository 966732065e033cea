// Which side panels fit beside the floating toolbar. A window too narrow for the toolbar closes
// panels by itself (remembering which), and reopens them, last closed first, once there is room
// again with some to spare. Pure rules over a width and the toolbar's measurements, so that every
// case can be checked without a window.

export type Side = 'left' | 'right';

/** Measured from the toolbar; the last good measurement is kept. */
export interface FloatbarMetrics {
  readonly pad: number;
  readonly gap: number;
  readonly switchW: number;
  readonly endW: number;
  readonly titleMin: number;
}

export interface Panels {
  readonly library: boolean;
  readonly inspector: boolean;
  readonly chat: boolean;
}

export interface FitEnv {
  readonly windowW: number;
  /** The desktop application: the window controls need more room than in a browser. */
  readonly native: boolean;
  readonly metrics: FloatbarMetrics | null;
  readonly presenting: boolean;
}

export type FitTrigger = 'user' | 'resize';

export const LIBRARY_W = 232;
export const RIGHT_PANEL_W = 320;
export const REOPEN_SPARE = 24;
const CONTROLS_INSET_NATIVE = 88;
const CONTROLS_INSET_BROWSER = 16;
const CONTROL_BUTTON = 28;
const CONTROL_GAP = 8;
const SAFETY = 4;

/** Room kept at the left for the window controls when the library is closed. */
export function leftReserve(m: FloatbarMetrics, native: boolean, libraryOpen: boolean): number {
  if (libraryOpen) return 0;
  return (native ? CONTROLS_INSET_NATIVE : CONTROLS_INSET_BROWSER) + 2 * (CONTROL_BUTTON + CONTROL_GAP) - m.pad;
}

/** The toolbar's least width: the switch stays centred, so both sides get the wider one's width. */
export function minToolbarWidth(m: FloatbarMetrics, reserve: number): number {
  return Math.ceil(2 * m.pad + 2 * m.gap + m.switchW + 2 * Math.max(m.endW, reserve + m.titleMin) + SAFETY);
}

interface SideState {
  left: boolean;
  right: boolean;
}

function fits(env: FitEnv, m: FloatbarMetrics, s: SideState, extra: number): boolean {
  const main = env.windowW - (s.left ? LIBRARY_W : 0) - (s.right ? RIGHT_PANEL_W : 0);
  return main >= minToolbarWidth(m, leftReserve(m, env.native, s.left)) + extra;
}

/** The page's fitting state: what was closed by width, and what the user opened last. */
export class PanelFit {
  /** Sides closed by width, in closing order. */
  auto: Side[] = [];
  /** Sides the user opened, the latest first. */
  opened: Side[] = [];
  /** The right panels open when the right side was closed by width. */
  panels: { inspector: boolean; chat: boolean } | null = null;

  /** Applies the rules to the requested panels; answers the panels to show. */
  fit(req: Panels, env: FitEnv, trigger: FitTrigger): Panels {
    const m = env.metrics;
    if (env.presenting || m === null) return req;
    const s: SideState = { left: req.library, right: req.inspector || req.chat };
    let right = { inspector: req.inspector, chat: req.chat };
    this.auto = this.auto.filter((side, i) => this.auto.indexOf(side) === i && !s[side]);

    const user = trigger === 'user' ? this.opened[0] : undefined;
    let order: Side[] = ['left', 'right'];
    if (user !== undefined) {
      const other: Side = user === 'left' ? 'right' : 'left';
      const alone = { left: false, right: false, [user]: true } as SideState;
      order = fits(env, m, alone, 0) ? [other, user] : [user, other];
    }
    for (const side of order) {
      if (!s[side] || fits(env, m, s, 0)) continue;
      s[side] = false;
      if (side === 'right') this.panels = { ...right };
      this.auto.push(side);
    }
    while (this.auto.length > 0) {
      const side = this.auto[this.auto.length - 1]!;
      if (!fits(env, m, { ...s, [side]: true }, REOPEN_SPARE)) break;
      s[side] = true;
      this.auto.pop();
      if (side === 'right') right = this.panels ?? { inspector: true, chat: false };
    }
    if (!this.auto.includes('right')) this.panels = null;
    return { library: s.left, inspector: s.right && right.inspector, chat: s.right && right.chat };
  }

  /** The user opens or closes the library; answers the trigger to fit with, or null when nothing changes. */
  libraryRequest(open: boolean, wasOpen: boolean): FitTrigger | null {
    const autoClosed = this.auto.includes('left');
    if (open === wasOpen && !autoClosed) return null;
    this.auto = this.auto.filter((x) => x !== 'left');
    if (open) this.opened = ['left', ...this.opened.filter((x) => x !== 'left')];
    return open ? 'user' : 'resize';
  }

  /** The user changes the right panels; answers the trigger to fit with. */
  rightRequest(open: boolean, wasOpen: boolean): FitTrigger {
    if (open === wasOpen) return 'resize';
    this.auto = this.auto.filter((x) => x !== 'right');
    this.panels = null;
    if (open) this.opened = ['right', ...this.opened.filter((x) => x !== 'right')];
    return open ? 'user' : 'resize';
  }
}
