// The tour dialog: four pages, each with an illustration the page draws itself (a small sample map,
// the view switch, the file formats, the assistant at work), its title and text, page dots and two
// buttons. Its keys go through the modal scope, so no shortcut reaches the editor while it is open.
// The illustrations loop through CSS animations, which reduced motion switches off; every element's
// resting style is its finished look, so a still illustration shows the whole picture.

import { useEffect, useId, useLayoutEffect, useRef, useState, type PointerEvent } from 'react';
import { useStore } from 'zustand';
import { useTranslate, type Translate } from '../messages/useTranslate';
import { openModalScope } from '../overlays/modalScope';
import { closeTour, TOUR_PAGES, tourStore, type TourPage } from './tourState';
import './tour.css';

export function TourHost() {
  const open = useStore(tourStore, (s) => s.open);
  const run = useStore(tourStore, (s) => s.run);
  return open ? <TourDialog key={run} /> : null;
}

function TourDialog() {
  const t = useTranslate();
  const [at, setAt] = useState(0);
  const boxRef = useRef<HTMLDivElement>(null);
  const solidRef = useRef<HTMLButtonElement>(null);
  const titleId = useId();
  const textId = useId();
  const page = TOUR_PAGES[at]!;
  const last = at === TOUR_PAGES.length - 1;

  useLayoutEffect(() => {
    const box = boxRef.current;
    if (!box) return undefined;
    return openModalScope(box, { initial: solidRef.current, onKey: (event) => tourKey(event, box, solidRef.current) });
  }, []);
  useEffect(() => {
    // A button that held the focus may be gone on the new page; the dialog then takes the focus.
    const box = boxRef.current;
    if (box && !box.contains(document.activeElement)) box.focus();
  }, [at]);

  const onScrim = (e: PointerEvent<HTMLDivElement>) => {
    if (e.target === e.currentTarget) closeTour();
  };
  return (
    <div className="qv-scrim qv-overlay qv-ui qv-tour-layer" onPointerDown={onScrim}>
      <div
        ref={boxRef}
        className="qv-dialog qv-enter qv-tour"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={textId}
        data-page={page}
        tabIndex={-1}
      >
        <div className="qv-tour__art" aria-hidden="true">
          <Illustration page={page} t={t} />
        </div>
        <h2 id={titleId} className="qv-dialog__title qv-tour__title">
          {t(`onboarding.${page}.title`)}
        </h2>
        <p id={textId} className="qv-dialog__text qv-tour__text">
          {t(`onboarding.${page}.text`)}
        </p>
        <div className="qv-tour__foot">
          <div className="qv-tour__dots">
            {TOUR_PAGES.map((p, i) => (
              <button
                key={p}
                type="button"
                className="qv-tour__dot"
                aria-label={t('onboarding.page', { n: i + 1 })}
                aria-current={i === at ? 'step' : undefined}
                onClick={() => setAt(i)}
              />
            ))}
          </div>
          <div className="qv-tour__buttons">
            {at === 0 ? (
              <button type="button" className="qv-btn" onClick={() => closeTour()}>
                {t('onboarding.skip')}
              </button>
            ) : (
              <button type="button" className="qv-btn" onClick={() => setAt(at - 1)}>
                {t('common.back')}
              </button>
            )}
            <button ref={solidRef} type="button" className="qv-btn qv-btn--solid" data-solid="" onClick={() => (last ? closeTour() : setAt(at + 1))}>
              {last ? t('onboarding.start') : t('onboarding.continue')}
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}

/**
 * The tour's keys, after the modal scope has kept Tab inside: Escape closes; a plain Enter presses
 * the focused button of the tour, else the solid one; with the focus outside the tour every other key
 * but Tab and the Control or Command chords is held back.
 */
export function tourKey(event: KeyboardEvent, box: HTMLElement, solid: HTMLButtonElement | null): void {
  const active = document.activeElement;
  const inside = active instanceof Node && box.contains(active);
  if (event.key === 'Escape') {
    event.preventDefault();
    closeTour();
  } else if (event.key === 'Enter' && !event.metaKey && !event.ctrlKey && !event.altKey) {
    if (event.isComposing || event.keyCode === 229) return;
    event.preventDefault();
    const target = inside && active instanceof HTMLButtonElement && !active.disabled ? active : solid;
    target?.click();
  } else if (!inside && event.key !== 'Tab' && !event.metaKey && !event.ctrlKey) {
    event.preventDefault();
  }
}

// ---------------------------------------------------------------------------------------------
// Illustrations

/** The curves from a parent to n children with gap g: a box 32 units wide, stretched to fit. */
export function branchCurves(n: number, gap: number): { readonly height: number; readonly paths: readonly string[] } {
  const height = 24 * n + gap * (n - 1);
  const paths = Array.from({ length: n }, (_, i) => {
    const y = 12 + i * (24 + gap);
    return `M0 ${height / 2} C16 ${height / 2} 16 ${y} 32 ${y}`;
  });
  return { height, paths };
}

function Curves({ n, gap, className, grow }: { n: number; gap: number; className?: string; grow?: number }) {
  const { height, paths } = branchCurves(n, gap);
  return (
    <svg className={`qv-tour__curves${className ? ` ${className}` : ''}`} viewBox={`0 0 32 ${height}`} preserveAspectRatio="none" style={{ height }}>
      {paths.map((d, i) => (
        <path key={i} d={d} vectorEffect="non-scaling-stroke" className={grow !== undefined && i >= grow ? 'qv-tour__grow' : undefined} />
      ))}
    </svg>
  );
}

function Topic({ children, className }: { children: string; className?: string }) {
  return <span className={`qv-tour__topic${className ? ` ${className}` : ''}`}>{children}</span>;
}

/** The sample map; `keyboard` selects "Budget" as just added, `grown` grows Channels' two children. */
function SampleMap({ t, mode }: { t: Translate; mode: 'keyboard' | 'views' | 'assistant' }) {
  const channels =
    mode === 'assistant' ? (
      <div className="qv-tour__branch">
        <Topic>{t('onboarding.sample.channels')}</Topic>
        <Curves n={2} gap={8} grow={0} />
        <div className="qv-tour__children qv-tour__children--sub">
          <Topic className="qv-tour__marked qv-tour__grow">{t('onboarding.sample.online')}</Topic>
          <Topic className="qv-tour__marked qv-tour__grow qv-tour__grow--late">{t('onboarding.sample.offline')}</Topic>
        </div>
      </div>
    ) : (
      <div className="qv-tour__branch">
        <Topic>{t('onboarding.sample.channels')}</Topic>
        <Curves n={1} gap={8} />
        <div className="qv-tour__children qv-tour__children--sub">
          <Topic>{t('onboarding.sample.online')}</Topic>
        </div>
      </div>
    );
  const added = mode === 'keyboard';
  return (
    <div className="qv-tour__map">
      <Topic className="qv-tour__root">{t('onboarding.sample.root')}</Topic>
      <Curves n={3} gap={24} grow={added ? 2 : undefined} />
      <div className="qv-tour__children">
        <div className="qv-tour__branch">
          <Topic>{t('onboarding.sample.pitch')}</Topic>
        </div>
        {channels}
        <div className={`qv-tour__branch${added ? ' qv-tour__grow' : ''}`}>
          <Topic className={added ? 'is-selected' : undefined}>{t('onboarding.sample.budget')}</Topic>
          {added ? <span className="qv-tour__caret" /> : null}
        </div>
      </div>
    </div>
  );
}

function Illustration({ page, t }: { page: TourPage; t: Translate }) {
  switch (page) {
    case 'keyboard':
      return (
        <div className="qv-tour__scene">
          <SampleMap t={t} mode="keyboard" />
          <div className="qv-tour__keys">
            <kbd className="qv-tour__key">Tab</kbd>
            <kbd className="qv-tour__key">↵</kbd>
          </div>
        </div>
      );
    case 'views':
      return (
        <div className="qv-tour__scene">
          <div className="qv-tour__switch">
            <span className="qv-tour__segment qv-tour__segment--map">{t('toolbar.map')}</span>
            <span className="qv-tour__segment qv-tour__segment--outline">{t('toolbar.outline')}</span>
          </div>
          <div className="qv-tour__stage">
            <div className="qv-tour__fade qv-tour__fade--map">
              <SampleMap t={t} mode="views" />
            </div>
            <ul className="qv-tour__sheet qv-tour__fade qv-tour__fade--outline">
              <li className="qv-tour__sheet-root">{t('onboarding.sample.root')}</li>
              <li>{t('onboarding.sample.pitch')}</li>
              <li>{t('onboarding.sample.channels')}</li>
              <li className="qv-tour__sheet-sub">{t('onboarding.sample.online')}</li>
              <li>{t('onboarding.sample.budget')}</li>
            </ul>
          </div>
        </div>
      );
    case 'formats':
      return (
        <div className="qv-tour__scene qv-tour__formats">
          <div className="qv-tour__chips">
            {['XMind', 'OPML', 'Markdown'].map((c) => (
              <span key={c} className="qv-tag qv-tag--quiet">
                {c}
              </span>
            ))}
          </div>
          <span className="qv-tour__arrow">→</span>
          <div className="qv-tour__doc">
            <svg className="qv-tour__glyph" viewBox="0 0 24 16">
              <rect x="1" y="6" width="7" height="4" rx="2" />
              <path d="M8 8 C11 8 11 3 14 3 M8 8 C11 8 11 13 14 13" />
              <rect x="14" y="1" width="9" height="4" rx="2" />
              <rect x="14" y="11" width="9" height="4" rx="2" />
            </svg>
            <span className="qv-tour__ext">.trellune</span>
          </div>
          <span className="qv-tour__arrow">→</span>
          <div className="qv-tour__chips">
            {['PDF', 'PNG', 'SVG'].map((c, i) => (
              <span key={c} className={`qv-tag qv-tag--quiet qv-tour__late qv-tour__late--${i}`}>
                {c}
              </span>
            ))}
          </div>
        </div>
      );
    case 'assistant':
      return (
        <div className="qv-tour__scene qv-tour__pair">
          <SampleMap t={t} mode="assistant" />
          <div className="qv-tour__pane">
            <span className="qv-label">{t('onboarding.sample.assistant')}</span>
            <p className="qv-tour__ask">{t('onboarding.sample.ask')}</p>
            <p className="qv-tour__reply qv-tour__late qv-tour__late--2">{t('onboarding.sample.reply')}</p>
          </div>
        </div>
      );
  }
}
