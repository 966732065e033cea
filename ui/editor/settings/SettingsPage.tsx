// The settings page: appearance, language and motion, the permanent-deletion question, the
// assistant's providers, keys and models, and the About section. Every control writes the settings
// store at once and shows what the stores hold now, so a change made elsewhere (a key added from the
// chat panel, an update check ending) appears here at once. The update and support rows come from
// the sources the shell hands in and show only when those are configured.

import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { useStore } from 'zustand';
import { createStore, type StoreApi } from 'zustand/vanilla';
import { ProviderPicker } from '../../assistant/KeyDialog';
import { addKeyDialog, askDeleteKey, chooseModelsDialog, keyHostHint } from '../../assistant/keyDialogModel';
import { ensureAssistantSettings, readAssistantSettings, setCustomBaseUrl, type AssistantSettings } from '../../assistant/keys';
import type { ProviderId } from '../../assistant/providers';
import { applyLocalePreference, localeStore, type LocalePreference } from '../messages/locale';
import type { MessageKey } from '../messages/messages';
import { useTranslate } from '../messages/useTranslate';
import { SegmentedControl, type SegmentOption } from '../panels/SegmentedControl';
import type { MotionPreference, ThemePreference } from '../theme/appearance';
import { openTour } from '../onboarding/tourState';
import type { UpdatePhase } from '../../updates/updateStore';
import { checkUpdatesOf, confirmPurgeOf, setSetting, settingsStore, type Settings, type SettingsField } from './settings';
import { ASSISTANT_SECTION_ID } from './settingsPageControl';
import './settings.css';

/** The product version as this page knows it. */
export const PRODUCT_VERSION = '0.8.0';

export type { UpdatePhase };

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

export interface SettingsPageProps {
  readonly update?: UpdateRowSource;
  readonly support?: SupportRowSource;
  /** Shows the third-party notices; absent in a plain browser, where the button does nothing. */
  readonly revealNotices?: () => void;
}

export function SettingsPage({ update, support, revealNotices }: SettingsPageProps) {
  const t = useTranslate();
  // The shell's settings layer is the page's labelled region and plays its transition.
  return (
    <div className="qv-settings">
      <h1 className="qv-label qv-settingspage__title">{t('settings.title')}</h1>
      <AppearanceSection />
      <Section title={t('settings.maps')}>
        <SwitchRow name={t('settings.confirmPurge')} field="confirmPurge" read={confirmPurgeOf} />
      </Section>
      <AssistantSection />
      <AboutSection update={update} support={support} revealNotices={revealNotices} />
    </div>
  );
}

// ---------------------------------------------------------------------------------------------
// Rows

function Section({ title, id, children }: { title: string; id?: string; children: ReactNode }) {
  return (
    <section className="qv-settings__section" id={id} aria-label={title}>
      <h2 className="qv-label">{title}</h2>
      {children}
    </section>
  );
}

function Row({ name, hint, children }: { name: string; hint?: ReactNode; children?: ReactNode }) {
  return (
    <div className="qv-settings__row">
      <div className="qv-settings__text">
        <div className="qv-settings__name">{name}</div>
        {hint === undefined ? null : <div className="qv-settings__hint">{hint}</div>}
      </div>
      <div className="qv-settings__control">{children}</div>
    </div>
  );
}

/** A write that fails leaves the in-memory value shown; the failure goes to the console. */
function write<K extends SettingsField>(field: K, value: Settings[K]): void {
  setSetting(field, value).catch((e: unknown) => console.error('settings', e));
}

function Switch({ label, checked, onChange }: { label: string; checked: boolean; onChange: (value: boolean) => void }) {
  return <button type="button" className="qv-switch" role="switch" aria-checked={checked} aria-label={label} onClick={() => onChange(!checked)} />;
}

function SwitchRow({ name, field, read }: { name: string; field: 'confirmPurge' | 'checkUpdates'; read: (s: Settings) => boolean }) {
  const on = useStore(settingsStore, (s) => read(s.settings));
  return (
    <Row name={name}>
      <Switch label={name} checked={on} onChange={(value) => write(field, value)} />
    </Row>
  );
}

function ChoiceRow<V extends string>({ name, value, options, onChange }: { name: string; value: V; options: readonly SegmentOption<V>[]; onChange: (v: V) => void }) {
  return (
    <Row name={name}>
      <SegmentedControl label={name} value={value} options={options} onChange={onChange} />
    </Row>
  );
}

// ---------------------------------------------------------------------------------------------
// Appearance

/** The stored value says whether motion is reduced while the row names motion itself: On stores "off". */
export const MOTION_CHOICES: readonly { readonly value: MotionPreference; readonly label: MessageKey }[] = [
  { value: 'system', label: 'settings.auto' },
  { value: 'off', label: 'settings.on' },
  { value: 'on', label: 'settings.off' },
];

function AppearanceSection() {
  const t = useTranslate();
  const theme = useStore(settingsStore, (s) => s.settings.theme);
  const locale = useStore(settingsStore, (s) => s.settings.locale);
  const motion = useStore(settingsStore, (s) => s.settings.reducedMotion);
  const themes: SegmentOption<ThemePreference>[] = [
    { value: 'system', label: t('settings.auto') },
    { value: 'light', label: t('settings.light') },
    { value: 'dark', label: t('settings.dark') },
  ];
  const locales: SegmentOption<LocalePreference>[] = [
    { value: 'system', label: t('settings.auto') },
    { value: 'en', label: t('settings.english'), lang: 'en' },
    { value: 'zh-Hans', label: t('settings.chinese'), lang: 'zh-Hans' },
  ];
  const motions = MOTION_CHOICES.map((c) => ({ value: c.value, label: t(c.label) }));
  return (
    <Section title={t('settings.appearance')}>
      <ChoiceRow name={t('settings.theme')} value={theme} options={themes} onChange={(v) => write('theme', v)} />
      <ChoiceRow
        name={t('settings.language')}
        value={locale}
        options={locales}
        onChange={(v) => {
          // The language switches at once, even when the page address pinned it.
          applyLocalePreference(v, { user: true });
          write('locale', v);
        }}
      />
      <ChoiceRow name={t('settings.motion')} value={motion} options={motions} onChange={(v) => write('reducedMotion', v)} />
    </Section>
  );
}

// ---------------------------------------------------------------------------------------------
// Assistant

function AssistantSection() {
  const t = useTranslate();
  const uiLocale = useStore(localeStore, (s) => s.locale);
  const raw = useStore(settingsStore, (s) => s.settings.assistant);
  // With no key ever saved the record stays unstored; the answer of `ensureAssistantSettings` stands in.
  const [ensured, setEnsured] = useState<AssistantSettings>();
  const a = useMemo(() => readAssistantSettings(raw) ?? ensured, [raw, ensured]);
  const [provider, setProvider] = useState<ProviderId>(() => a?.last?.provider ?? 'anthropic');

  useEffect(() => {
    ensureAssistantSettings().then(setEnsured, (e: unknown) => console.error('assistant settings', e));
  }, []);

  const saved = a?.keys[provider];
  const typedUrl = a?.customBaseUrl ?? '';
  const chosen = a?.models[provider]?.length ?? 0;
  return (
    <Section title={t('settings.assistant')} id={ASSISTANT_SECTION_ID}>
      <Row name={t('settings.provider')}>
        <ProviderPicker value={provider} onChange={setProvider} label={t('settings.provider')} className="qv-settings__provider" />
      </Row>
      {provider === 'custom' ? (
        <Row name={t('settings.baseUrl')}>
          <input
            className="qv-field__input qv-field__input--box qv-field__input--sm qv-data qv-settings__url"
            type="url"
            name="qv-settings-base-url"
            aria-label={t('settings.baseUrl')}
            placeholder="https://…/v1"
            autoComplete="off"
            spellCheck={false}
            readOnly={saved !== undefined}
            value={saved ? saved.baseUrl : typedUrl}
            onChange={(e) => {
              if (!saved) setCustomBaseUrl(e.target.value).catch((err: unknown) => console.error('settings', err));
            }}
          />
        </Row>
      ) : null}
      <Row name={t('settings.apiKey')} hint={t('settings.apiKeyHint', { host: keyHostHint(provider, a, typedUrl, uiLocale) })}>
        {a === undefined ? null : saved ? (
          <>
            <span className="qv-settings__value" title={t('settings.savedKey')}>
              {`••••${saved.last4}`}
            </span>
            <button type="button" className="qv-btn qv-btn--sm" onClick={() => void askDeleteKey(provider).catch((e: unknown) => console.error('api key', e))}>
              {t('common.delete')}
            </button>
          </>
        ) : (
          <button
            type="button"
            className="qv-btn qv-btn--sm"
            onClick={() => void addKeyDialog(provider).then((added) => added && setProvider(added))}
          >
            {t('settings.addKey')}
          </button>
        )}
      </Row>
      <Row name={t('settings.models')} hint={t('settings.modelsHint')}>
        {saved ? (
          <>
            <span className="qv-settings__value">{t('settings.modelsCount', { n: chosen })}</span>
            <button type="button" className="qv-btn qv-btn--sm" onClick={() => void chooseModelsDialog(provider)}>
              {t('settings.choose')}
            </button>
          </>
        ) : (
          <span className="qv-settings__value">{t('settings.keyFirst')}</span>
        )}
      </Row>
    </Section>
  );
}

// ---------------------------------------------------------------------------------------------
// About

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

function AboutSection({ update, support, revealNotices }: SettingsPageProps) {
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
