// The About section of the settings page: the name and version, the update check and its automatic
// switch, the tour, the licence and notices, and the support row. The update and support rows come
// from the sources the shell hands in and show only when those are configured.
import { useStore } from 'zustand';
import { createStore, type StoreApi } from 'zustand/vanilla';
import { useTranslate } from '../editor/messages/useTranslate';
import { openTour } from '../editor/onboarding/tourState';
import { checkUpdatesOf } from '../editor/settings/settings';
import { Row, Section, SwitchRow } from '../editor/settings/settingsRows';
import type { UpdatePhase } from './updateStore';

/** The product version as this page knows it. */
export const PRODUCT_VERSION = '0.8.0';

/** What the update row reads and runs. */
export interface UpdateRowSource {
  readonly store: StoreApi<{ readonly configured: boolean; readonly phase: UpdatePhase; readonly version: string | null }>;
  /** A check the user asked for. */
  check(): void;
}

/** What the support row reads and runs. */
export interface SupportRowSource {
  readonly store: StoreApi<{ readonly configured: boolean }>;
  open(): void;
}

export interface AboutSources {
  readonly update?: UpdateRowSource;
  readonly support?: SupportRowSource;
  /** Shows the third-party notices; absent in a plain browser, where the button does nothing. */
  readonly revealNotices?: () => void;
}

// Stand-ins read when the shell hands in no source: nothing configured.
const NO_UPDATES: UpdateRowSource['store'] = createStore(() => ({ configured: false, phase: 'idle' as UpdatePhase, version: null }));
const NO_SUPPORT: SupportRowSource['store'] = createStore(() => ({ configured: false }));

const STATUS_TEXTS = ['update.checking', 'update.upToDate', 'update.newVersion', 'update.checkFailed'] as const;
type StatusText = (typeof STATUS_TEXTS)[number];

/** The one status text a phase shows; none while idle. */
export function updateStatusText(phase: UpdatePhase): StatusText | null {
  switch (phase) {
    case 'idle':
      return null;
    case 'checking':
      return 'update.checking';
    case 'upToDate':
      return 'update.upToDate';
    case 'checkFailed':
      return 'update.checkFailed';
    default:
      return 'update.newVersion';
  }
}

const CHECK_BLOCKED: ReadonlySet<UpdatePhase> = new Set(['checking', 'downloading', 'installed']);

export function AboutSettings({ update, support, revealNotices }: AboutSources) {
  const t = useTranslate();
  const updates = useStore(update?.store ?? NO_UPDATES);
  const supportConfigured = useStore(support?.store ?? NO_SUPPORT, (s) => s.configured);
  const current = updateStatusText(updates.phase);
  return (
    <Section title={t('settings.about')}>
      <Row name={t('settings.name', { version: PRODUCT_VERSION })} hint={t('settings.tagline')}>
        {update && updates.configured ? (
          <>
            <div className="qv-checkresult" role="status">
              {STATUS_TEXTS.map((key) => (
                <span key={key} className="qv-settings__hint" aria-hidden={key !== current} data-current={key === current ? '' : undefined}>
                  {key === 'update.newVersion' ? t(key, { version: updates.version ?? '' }) : t(key)}
                </span>
              ))}
            </div>
            <button type="button" className="qv-btn qv-btn--sm" disabled={CHECK_BLOCKED.has(updates.phase)} onClick={() => update.check()}>
              {t('update.check')}
            </button>
          </>
        ) : null}
      </Row>
      {update && updates.configured ? <SwitchRow name={t('update.auto')} field="checkUpdates" read={checkUpdatesOf} /> : null}
      <Row name={t('settings.tutorial')}>
        <button type="button" className="qv-btn qv-btn--sm" onClick={() => openTour(true)}>
          {t('settings.watchAgain')}
        </button>
      </Row>
      <Row name={t('settings.licenseName')} hint={t('settings.license')}>
        <button type="button" className="qv-btn qv-btn--sm" onClick={() => revealNotices?.()}>
          {t('settings.notices')}
        </button>
      </Row>
      {support && supportConfigured ? (
        <Row name={t('support.row')}>
          <button type="button" className="qv-btn qv-btn--sm" onClick={() => support.open()}>
            {t('support.support')}
          </button>
        </Row>
      ) : null}
    </Section>
  );
}
