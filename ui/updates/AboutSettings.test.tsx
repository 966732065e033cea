import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, test } from 'vitest';
import { createStore } from 'zustand/vanilla';
import { AboutSettings, updateStatusText, type AboutSources, type UpdateRowSource } from './AboutSettings';
import type { UpdatePhase } from './updateStore';

function render(props: AboutSources): HTMLElement {
  const host = document.createElement('div');
  host.innerHTML = renderToStaticMarkup(<AboutSettings {...props} />);
  return host;
}

const updates = (configured: boolean, phase: UpdatePhase, version: string | null = null): UpdateRowSource => ({
  store: createStore(() => ({ configured, phase, version })),
  check: () => undefined,
});
const support = (configured: boolean) => ({ store: createStore(() => ({ configured })), open: () => undefined });

describe('the About section', () => {
  test('without update and support configuration: no update check, no automatic-check switch, no support row', () => {
    for (const props of [{}, { update: updates(false, 'idle'), support: support(false) }]) {
      const page = render(props);
      expect(page.querySelector('.qv-checkresult')).toBeNull();
      expect(page.textContent).not.toContain('Check for updates automatically');
      expect(page.textContent).not.toContain('Support');
      expect(page.textContent).toContain('Trellune 0.8.0');
      expect(page.textContent).toContain('Watch again');
    }
  });

  test('configured: one status text shown of four kept in place, the check disabled while busy, the support row', () => {
    const page = render({ update: updates(true, 'downloading', '0.9.1'), support: support(true) });
    const texts = [...page.querySelectorAll('.qv-checkresult > *')];
    expect(texts.map((e) => e.textContent)).toEqual(['Checking…', 'Trellune is up to date', 'New version 0.9.1', 'Couldn’t check for updates']);
    expect(texts.map((e) => e.getAttribute('aria-hidden'))).toEqual(['true', 'true', 'false', 'true']);
    const check = [...page.querySelectorAll('button')].find((b) => b.textContent === 'Check for Updates');
    expect(check?.disabled).toBe(true);
    expect(page.querySelector('[role="switch"][aria-label="Check for updates automatically"]')).not.toBeNull();
    expect([...page.querySelectorAll('button')].some((b) => b.textContent === 'Support')).toBe(true);
  });

  test.each([
    ['idle', null],
    ['checking', 'update.checking'],
    ['upToDate', 'update.upToDate'],
    ['checkFailed', 'update.checkFailed'],
    ['available', 'update.newVersion'],
    ['downloadFailed', 'update.newVersion'],
    ['installed', 'update.newVersion'],
  ] as const)('phase %s shows %s', (phase, text) => {
    expect(updateStatusText(phase)).toBe(text);
  });
});
