// The assistant's section of the settings page: the provider, its key (added, shown by its last
// four characters, deleted) and the models offered in the chat. It reads the settings store, so a
// key added from the chat panel shows here at once.
import { useEffect, useMemo, useState } from 'react';
import { useStore } from 'zustand';
import { localeStore } from '../editor/messages/locale';
import { useTranslate } from '../editor/messages/useTranslate';
import { settingsStore } from '../editor/settings/settings';
import { ASSISTANT_SECTION_ID } from '../editor/settings/settingsPageControl';
import { Row, Section } from '../editor/settings/settingsRows';
import { ProviderPicker } from './KeyDialog';
import { addKeyDialog, askDeleteKey, chooseModelsDialog, keyHostHint } from './keyDialogModel';
import { ensureAssistantSettings, readAssistantSettings, setCustomBaseUrl, type AssistantSettings as StoredSettings } from './keys';
import type { ProviderId } from './providers';

export function AssistantSettings() {
  const t = useTranslate();
  const uiLocale = useStore(localeStore, (s) => s.locale);
  const raw = useStore(settingsStore, (s) => s.settings.assistant);
  // With no key ever saved the record stays unstored; the answer of `ensureAssistantSettings` stands in.
  const [ensured, setEnsured] = useState<StoredSettings>();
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
