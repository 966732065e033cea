// The pieces every section of the settings page is made of: a titled section, a row of a name, a
// hint and a control, and the switch and choice rows that write a setting at once. The sections
// that other folders add to the page (the assistant's, About) use them too, so they look alike.
import type { ReactNode } from 'react';
import { useStore } from 'zustand';
import { SegmentedControl, type SegmentOption } from '../panels/SegmentedControl';
import { setSetting, settingsStore, type Settings, type SettingsField } from './settings';

export function Section({ title, id, children }: { title: string; id?: string; children: ReactNode }) {
  return (
    <section className="qv-settings__section" id={id} aria-label={title}>
      <h2 className="qv-label">{title}</h2>
      {children}
    </section>
  );
}

export function Row({ name, hint, children }: { name: string; hint?: ReactNode; children?: ReactNode }) {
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
export function write<K extends SettingsField>(field: K, value: Settings[K]): void {
  setSetting(field, value).catch((e: unknown) => console.error('settings', e));
}

function Switch({ label, checked, onChange }: { label: string; checked: boolean; onChange: (value: boolean) => void }) {
  return <button type="button" className="qv-switch" role="switch" aria-checked={checked} aria-label={label} onClick={() => onChange(!checked)} />;
}

export function SwitchRow({ name, field, read }: { name: string; field: 'confirmPurge' | 'checkUpdates'; read: (s: Settings) => boolean }) {
  const on = useStore(settingsStore, (s) => read(s.settings));
  return (
    <Row name={name}>
      <Switch label={name} checked={on} onChange={(value) => write(field, value)} />
    </Row>
  );
}

export function ChoiceRow<V extends string>({ name, value, options, onChange }: { name: string; value: V; options: readonly SegmentOption<V>[]; onChange: (v: V) => void }) {
  return (
    <Row name={name}>
      <SegmentedControl label={name} value={value} options={options} onChange={onChange} />
    </Row>
  );
}
