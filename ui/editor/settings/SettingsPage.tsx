// The settings page: appearance, language and motion, and the permanent-deletion question, then
// the sections the shell hands in (the assistant's, About), which belong to the features they set.
// Every control writes the settings store at once and shows what the stores hold now, so a change
// made elsewhere (a key added from the chat panel, an update check ending) appears here at once.

import type { ReactNode } from 'react';
import { useStore } from 'zustand';
import { applyLocalePreference, type LocalePreference } from '../messages/locale';
import type { MessageKey } from '../messages/messages';
import { useTranslate } from '../messages/useTranslate';
import type { SegmentOption } from '../panels/SegmentedControl';
import type { MotionPreference, ThemePreference } from '../theme/appearance';
import { confirmPurgeOf, settingsStore } from './settings';
import { ChoiceRow, Section, SwitchRow, write } from './settingsRows';
import './settings.css';

export interface SettingsPageProps {
  /** The sections below the page's own, in order. */
  readonly sections?: ReactNode;
}

export function SettingsPage({ sections }: SettingsPageProps) {
  const t = useTranslate();
  // The shell's settings layer is the page's labelled region and plays its transition.
  return (
    <div className="qv-settings">
      <h1 className="qv-label qv-settingspage__title">{t('settings.title')}</h1>
      <AppearanceSection />
      <Section title={t('settings.maps')}>
        <SwitchRow name={t('settings.confirmPurge')} field="confirmPurge" read={confirmPurgeOf} />
      </Section>
      {sections}
    </div>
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
