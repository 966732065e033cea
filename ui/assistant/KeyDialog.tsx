// The key dialog: adding a provider key (verified before anything is stored) and choosing the
// models the chat panel offers. One abort signal lives as long as the dialog, so closing it stops
// a running check and its late answer is dropped; the key lives only in this component's memory
// until "Done" hands it to the key store.
import { useEffect, useId, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type PointerEvent } from 'react';
import { flushSync } from 'react-dom';
import { useStore } from 'zustand';
import { MenuButton, openModalScope } from '../editor/overlays';
import { localeStore } from '../editor/messages/locale';
import { useTranslate } from '../editor/messages/useTranslate';
import type { MessageKey } from '../editor/messages/messages';
import { settingsStore } from '../editor/settings/settings';
import {
  listProviderModels,
  preselectModels,
  readAssistantSettings,
  saveProviderKey,
  setProviderModels,
  verifyProviderKey,
  type VerifyCheck,
} from './keys';
import { addModelById, answerKeyDialog, keyDialogStore, keyHostHint, matchesSearch, modelRows, type KeyDialogRequest } from './keyDialogModel';
import { checkCustomBaseUrl, isKeyWellFormed, PROVIDERS, providerName, type ModelChoice, type ProviderId } from './providers';

const CHECK_MESSAGES: Readonly<Record<Exclude<VerifyCheck, 'ok'>, MessageKey>> = {
  rejected: 'key.rejected',
  offline: 'key.offline',
  error: 'key.checkFailed',
};
const ANTHROPIC_KEY_START = 'sk-ant-';
const ROW_HEIGHT = 28;

interface Verified {
  readonly id: ProviderId;
  readonly key: string;
  readonly baseUrl: string;
  readonly list: ModelChoice[] | null;
}

const composing = (e: ReactKeyboardEvent) => e.nativeEvent.isComposing || e.keyCode === 229;

export function KeyDialogHost() {
  const req = useStore(keyDialogStore, (s) => s.req);
  const seq = useStore(keyDialogStore, (s) => s.seq);
  return req ? <KeyDialog key={seq} req={req} /> : null;
}

function KeyDialog({ req }: { readonly req: KeyDialogRequest }) {
  const t = useTranslate();
  const [verified, setVerified] = useState<Verified | null>(null);
  const [step, setStep] = useState<'key' | 'models'>(req.mode === 'add' ? 'key' : 'models');
  const abort = useMemo(() => new AbortController(), []);
  const boxRef = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const textId = useId();

  useEffect(() => () => abort.abort(), [abort]);
  useLayoutEffect(() => {
    const box = boxRef.current;
    if (!box) return undefined;
    return openModalScope(box, {
      initial: box.querySelector<HTMLElement>('[data-initial]'),
      onKey: (event) => {
        if (event.key === 'Escape') {
          event.preventDefault();
          answerKeyDialog(null);
        }
      },
    });
    // The scope opens once per step, so the new step's initial field takes the focus.
  }, [step]);

  const onScrim = (e: PointerEvent<HTMLDivElement>) => {
    if (e.target === e.currentTarget) answerKeyDialog(null);
  };
  return (
    <div className="qv-scrim qv-overlay qv-ui" onPointerDown={onScrim}>
      <div ref={boxRef} className="qv-dialog qv-enter qv-keydlg" role="dialog" aria-modal="true" aria-labelledby={titleId} aria-describedby={textId}>
        {step === 'key' ? (
          <KeyStep
            initialProvider={req.provider}
            signal={abort.signal}
            titleId={titleId}
            textId={textId}
            onVerified={(v) => {
              setVerified(v);
              setStep('models');
            }}
          />
        ) : (
          <ModelsStep provider={verified?.id ?? req.provider} verified={verified} signal={abort.signal} titleId={titleId} textId={textId} />
        )}
      </div>
    </div>
  );
}

function useAssistantSettings() {
  const raw = useStore(settingsStore, (s) => s.settings.assistant);
  return useMemo(() => readAssistantSettings(raw), [raw]);
}

export function ProviderPicker({ value, onChange, label, className = 'qv-keydlg__provider' }: { value: ProviderId; onChange: (p: ProviderId) => void; label: string; className?: string }) {
  const locale = useStore(localeStore, (s) => s.locale);
  return (
    <MenuButton
      label={label}
      className={className}
      items={() => PROVIDERS.map((p) => ({ label: providerName(p.id, locale), checked: p.id === value, run: () => onChange(p.id) }))}
    >
      {providerName(value, locale)}
    </MenuButton>
  );
}

function KeyStep(props: { initialProvider: ProviderId; signal: AbortSignal; titleId: string; textId: string; onVerified: (v: Verified) => void }) {
  const t = useTranslate();
  const locale = useStore(localeStore, (s) => s.locale);
  const a = useAssistantSettings();
  const [provider, setProvider] = useState<ProviderId>(props.initialProvider);
  const [key, setKey] = useState('');
  const [baseUrl, setBaseUrl] = useState(() => a?.customBaseUrl ?? '');
  const [check, setCheck] = useState<{ state: 'idle' } | { state: 'checking' } | { state: 'error'; message: MessageKey }>({ state: 'idle' });
  const keyRef = useRef<HTMLInputElement>(null);
  const urlRef = useRef<HTMLInputElement>(null);
  const custom = provider === 'custom';
  const checking = check.state === 'checking';
  const error = check.state === 'error' ? check.message : null;

  const changeProvider = (p: ProviderId) => {
    // The new fields are drawn at once so the focus moves inside this event: a key typed in the
    // next frame must land in the field that follows the choice, not in the one before it.
    flushSync(() => {
      setProvider(p);
      setCheck({ state: 'idle' });
    });
    (p === 'custom' ? urlRef.current : keyRef.current)?.focus();
  };
  const edited = () => {
    if (check.state === 'error') setCheck({ state: 'idle' });
  };

  const verify = async () => {
    const trimmed = key.trim();
    if (checking || trimmed === '') return;
    let url: string | undefined;
    if (custom) {
      const checked = checkCustomBaseUrl(baseUrl);
      if (!checked.url) {
        setCheck({ state: 'error', message: checked.error === 'httpOnlyLocal' ? 'key.httpOnlyLocal' : 'key.badUrl' });
        urlRef.current?.focus();
        return;
      }
      url = checked.url;
    }
    if (!isKeyWellFormed(trimmed, provider)) {
      setCheck({ state: 'error', message: 'key.badFormat' });
      return;
    }
    setCheck({ state: 'checking' });
    let result: Awaited<ReturnType<typeof verifyProviderKey>>;
    try {
      result = await verifyProviderKey(provider, trimmed, url, props.signal);
    } catch (e) {
      console.error('verify key', e);
      result = { check: 'error', list: null };
    }
    if (props.signal.aborted) return;
    if (result.check !== 'ok' || !result.baseUrl) {
      setCheck({ state: 'error', message: result.check === 'ok' ? 'key.checkFailed' : CHECK_MESSAGES[result.check] });
      keyRef.current?.focus();
      return;
    }
    props.onVerified({ id: provider, key: trimmed, baseUrl: result.baseUrl, list: result.list });
  };
  const onFieldKey = (e: ReactKeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter' && !composing(e)) {
      e.preventDefault();
      void verify();
    }
  };

  const urlInvalid = error === 'key.badUrl' || error === 'key.httpOnlyLocal';
  const keyInvalid = error === 'key.badFormat' || error === 'key.rejected';
  const status = checking ? t('key.checking') : error ? t(error) : '';
  return (
    <>
      <h2 id={props.titleId} className="qv-dialog__title">
        {t('key.title')}
      </h2>
      <div id={props.textId} className="qv-keydlg__fields">
        <div className="qv-keydlg__row">
          <span className="qv-label">{t('settings.provider')}</span>
          <ProviderPicker value={provider} onChange={changeProvider} label={t('settings.provider')} />
        </div>
        {custom ? (
          <label className={`qv-field${urlInvalid ? ' qv-field--invalid' : ''}`}>
            <span className="qv-label">{t('settings.baseUrl')}</span>
            <input
              ref={urlRef}
              data-initial={custom ? '' : undefined}
              className="qv-field__input qv-field__input--box"
              type="url"
              name="qv-base-url"
              placeholder="https://…/v1"
              autoComplete="off"
              spellCheck={false}
              aria-invalid={urlInvalid}
              value={baseUrl}
              onChange={(e) => {
                setBaseUrl(e.target.value);
                edited();
              }}
              onKeyDown={onFieldKey}
            />
          </label>
        ) : null}
        <label className={`qv-field${keyInvalid ? ' qv-field--invalid' : ''}`}>
          <span className="qv-label">{t('key.field')}</span>
          <input
            ref={keyRef}
            data-initial={custom ? undefined : ''}
            className="qv-field__input qv-field__input--box"
            type="password"
            name="qv-api-key"
            placeholder={provider === 'anthropic' ? `${ANTHROPIC_KEY_START}…` : t('key.placeholder')}
            autoComplete="off"
            spellCheck={false}
            aria-invalid={keyInvalid}
            value={key}
            onChange={(e) => {
              setKey(e.target.value);
              edited();
            }}
            onKeyDown={onFieldKey}
          />
        </label>
        <div className="qv-field__hint qv-keydlg__status" role="status" aria-live="polite">
          {status}
        </div>
        <p className="qv-field__hint">{t('settings.apiKeyHint', { host: keyHostHint(provider, a, baseUrl, locale) })}</p>
      </div>
      <div className="qv-dialog__actions">
        <button type="button" className="qv-btn" onClick={() => answerKeyDialog(null)}>
          {t('common.cancel')}
        </button>
        <button
          type="button"
          className="qv-btn qv-btn--solid"
          disabled={checking || key.trim() === '' || (custom && baseUrl.trim() === '')}
          onClick={() => void verify()}
        >
          {t('key.verify')}
        </button>
      </div>
    </>
  );
}

function ModelsStep(props: { provider: ProviderId; verified: Verified | null; signal: AbortSignal; titleId: string; textId: string }) {
  const { provider, verified, signal } = props;
  const t = useTranslate();
  const locale = useStore(localeStore, (s) => s.locale);
  const a = useAssistantSettings();
  const [list, setList] = useState<ModelChoice[] | null | 'loading'>(() => (verified ? verified.list : 'loading'));
  const [chosen, setChosen] = useState<ModelChoice[]>(() =>
    verified ? (verified.list ? preselectModels(provider, verified.list) : []) : [...(a?.models[provider] ?? [])],
  );
  const [added, setAdded] = useState<ModelChoice[]>([]);
  const [search, setSearch] = useState('');
  const [idText, setIdText] = useState('');
  const [saveFailed, setSaveFailed] = useState(false);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    if (verified) return;
    listProviderModels(provider, signal)
      .catch(() => null)
      .then((l) => {
        if (!signal.aborted) setList(l);
      });
  }, [provider, verified, signal]);

  const fetched = list === 'loading' ? null : list;
  const rows = modelRows(fetched, chosen, added);
  const shown = rows.filter((m) => matchesSearch(m, search));
  const note =
    list === 'loading'
      ? t('key.loading')
      : list === null
        ? t('key.listFailed')
        : list.length === 0 && rows.length === 0
          ? t('key.listEmpty')
          : rows.length > 0 && shown.length === 0
            ? t('key.noMatch')
            : null;

  const toggle = (m: ModelChoice) =>
    setChosen((c) => (c.some((x) => x.id === m.id) ? c.filter((x) => x.id !== m.id) : [...c, m]));
  const add = () => {
    const next = addModelById(idText, rows, added, chosen);
    if (!next) return;
    setAdded(next.added);
    setChosen(next.chosen);
    setIdText('');
  };
  const done = async () => {
    if (chosen.length === 0 || saving) return;
    const order = new Map(rows.map((m, i) => [m.id, i]));
    const ordered = [...chosen].sort((x, y) => (order.get(x.id) ?? 0) - (order.get(y.id) ?? 0));
    setSaving(true);
    try {
      if (verified) await saveProviderKey(provider, verified.key, verified.baseUrl, ordered);
      else await setProviderModels(provider, ordered);
      answerKeyDialog(provider);
    } catch (e) {
      console.error('save key', e);
      if (!signal.aborted) setSaveFailed(true);
    } finally {
      if (!signal.aborted) setSaving(false);
    }
  };

  return (
    <>
      <h2 id={props.titleId} className="qv-dialog__title">
        {t('key.chooseTitle')}
      </h2>
      <p id={props.textId} className="qv-dialog__text">
        {provider === 'custom' ? t('key.chooseTextCustom') : t('key.chooseText', { provider: providerName(provider, locale) })}
      </p>
      <input
        data-initial=""
        className="qv-field__input qv-field__input--box qv-field__input--sm"
        type="search"
        aria-label={t('key.search')}
        placeholder={t('key.search')}
        autoComplete="off"
        spellCheck={false}
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      <div className="qv-keydlg__models" role="group" aria-label={t('settings.models')} style={{ minHeight: Math.min(216, Math.max(1, shown.length) * ROW_HEIGHT) }}>
        {note ? <div className="qv-field__hint qv-keydlg__note">{note}</div> : null}
        {shown.map((m) => (
          <label key={m.id} className="qv-check qv-keydlg__model" title={m.id}>
            <input type="checkbox" checked={chosen.some((c) => c.id === m.id)} onChange={() => toggle(m)} />
            <span>{m.label}</span>
          </label>
        ))}
      </div>
      <div className="qv-keydlg__addrow">
        <input
          className="qv-field__input qv-field__input--box qv-field__input--sm"
          aria-label={t('key.addId')}
          placeholder={t('key.addId')}
          autoComplete="off"
          spellCheck={false}
          value={idText}
          onChange={(e) => setIdText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !composing(e)) {
              e.preventDefault();
              add();
            }
          }}
        />
        <button type="button" className="qv-btn qv-btn--sm" disabled={idText === ''} onClick={add}>
          {t('key.add')}
        </button>
      </div>
      {saveFailed ? (
        <div className="qv-field__hint qv-keydlg__status" role="alert">
          {t('key.saveFailed')}
        </div>
      ) : null}
      <div className="qv-dialog__actions">
        <button type="button" className="qv-btn" onClick={() => answerKeyDialog(null)}>
          {t('common.cancel')}
        </button>
        <button type="button" className="qv-btn qv-btn--solid" disabled={chosen.length === 0 || saving} onClick={() => void done()}>
          {t('common.done')}
        </button>
      </div>
    </>
  );
}
