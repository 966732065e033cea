import { describe, expect, it } from 'vitest';
import { minToolbarWidth, PanelFit, type FitEnv, type FloatbarMetrics, type Panels } from './panelFit';

// In a browser: 416 px of toolbar with the library closed, 376 with it open. Both panels need a
// window of 928, the right panel alone 736, the library alone 608.
const m: FloatbarMetrics = { pad: 8, gap: 8, switchW: 140, endW: 100, titleMin: 40 };
const env = (windowW: number, presenting = false): FitEnv => ({ windowW, native: false, metrics: m, presenting });
const p = (library: boolean, inspector: boolean, chat = false): Panels => ({ library, inspector, chat });

describe('minimum widths', () => {
  it('gives both sides of the centred switch the wider side', () => {
    expect(minToolbarWidth(m, 80)).toBe(416);
    expect(minToolbarWidth(m, 0)).toBe(376);
  });
});

describe('PanelFit', () => {
  it('narrowing closes the library, then the right panel; widening reopens them last closed first, with 24 px to spare', () => {
    const fit = new PanelFit();
    const steps: [number, Panels][] = [
      [900, p(false, true)],
      [700, p(false, false)],
      [759, p(false, false)],
      [760, p(false, true)],
      [951, p(false, true)],
      [952, p(true, true)],
    ];
    let now = p(true, true);
    for (const [w, want] of steps) {
      now = fit.fit(now, env(w), 'resize');
      expect([w, now]).toEqual([w, want]);
    }
  });

  it.each([
    ['fits only alone: the library closes', 800, p(false, true)],
    ['does not fit even alone: it stays closed', 700, p(true, false)],
    ['fits beside the library: both stay', 1000, p(true, true)],
  ])('opening the inspector where it %s', (_, w, want) => {
    const fit = new PanelFit();
    const trigger = fit.rightRequest(true, false);
    expect(fit.fit(p(true, true), env(w), trigger)).toEqual(want);
  });

  it('reopens the right side with the assistant that was open', () => {
    const fit = new PanelFit();
    expect(fit.fit(p(false, false, true), env(600), 'resize')).toEqual(p(false, false, false));
    expect(fit.fit(p(false, false, false), env(1000), 'resize')).toEqual(p(false, false, true));
  });

  it('closes and reopens nothing while presenting or before the toolbar was measured', () => {
    const fit = new PanelFit();
    expect(fit.fit(p(true, true), env(300, true), 'resize')).toEqual(p(true, true));
    expect(fit.fit(p(true, true), { ...env(300), metrics: null }, 'resize')).toEqual(p(true, true));
  });

  it('a library the user closes after the width closed it stays closed', () => {
    const fit = new PanelFit();
    expect(fit.fit(p(true, false), env(500), 'resize')).toEqual(p(false, false));
    expect(fit.libraryRequest(false, false)).toBe('resize');
    expect(fit.fit(p(false, false), env(1200), 'resize')).toEqual(p(false, false));
  });
});
