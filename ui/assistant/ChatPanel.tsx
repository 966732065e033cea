// The chat panel: the open map's conversation in the side panel. It shows the messages, the
// answer while it streams, each change as a card with its own undo, failures with the actions
// that fix them, and the composer. Everything it shows comes from the chat store, the settings and
// the document store; the panel keeps only which cards are open and whether it follows the bottom.
// Answers are always shown as text (a small subset: lists, bold headings, bold spans), never markup.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type ClipboardEvent, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { useStore } from 'zustand';
import { useShallow } from 'zustand/react/shallow';
import { File as FileIcon, Paperclip, SquarePen } from 'lucide-react';
import type { DocumentStore } from '../editor/model';
import { MenuButton, type ContextMenuItem } from '../editor/overlays';
import { localeStore } from '../editor/messages/locale';
import { useTranslate } from '../editor/messages/useTranslate';
import { settingsStore } from '../editor/settings/settings';
import { mapRenderer } from '../editor/map';
import { pasteContent } from '../editor/clipboard/clipboard';
import { pickFileBytes } from '../platform/desktop';
import { canUndoChange, changeStatus, type ChangeRecord } from './applier';
import { ATTACHMENT_EXTENSIONS, attachmentFromBlob, makeAttachment, type Attachment } from './attachments';
import {
  addAttachments,
  chatStore,
  clearChatError,
  newChat,
  removeAttachment,
  sendMessage,
  setChatModel,
  setDraft,
  setIncludeSelection,
  stopAnswer,
  undoChange,
  type ChatState,
} from './chatStore';
import { ATTACHMENT_LABELS, attachmentProblem, canSend, changeSummary, formatFileSize, messageBlocks, textParts, type Span } from './chatText';
import type { ChatMessage } from './conversation';
import { openAssistantSettings } from '../editor/settings/settingsPageControl';
import { addKeyDialog, askDeleteKey } from './keyDialogModel';
import { configuredProviders, ensureAssistantSettings, modelLabel, readAssistantSettings, resolveModel, type AssistantSettings } from './keys';
import { ANTHROPIC_ENDPOINT, hostOf, providerName, type ProviderId } from './providers';
import './chat.css';

const FOLLOW_SLACK = 24;
const FIELD_MIN = 32;
const FIELD_MAX = 160;

export function ChatPanel({ store }: { readonly store: DocumentStore }) {
  const t = useTranslate();
  const raw = useStore(settingsStore, (s) => s.settings.assistant);
  // Without a stored record (no key was ever saved) the ensured empty record stands in for it.
  const [ensured, setEnsured] = useState<AssistantSettings>();
  const a = useMemo(() => readAssistantSettings(raw) ?? ensured, [raw, ensured]);
  const s = useStore(chatStore);
  const provider: ProviderId = s.conv.provider ?? 'anthropic';
  const current = resolveModel(a, { provider, model: s.conv.model });
  useEffect(() => {
    ensureAssistantSettings().then(setEnsured, (e: unknown) => console.error('assistant settings', e));
  }, []);

  const scrollRef = useRef<HTMLDivElement>(null);
  const following = useRef(true);
  const stick = useRef(0);
  // Kept at the bottom once per frame, before it is drawn: reading the height after every streamed
  // piece would lay the whole conversation out again each time.
  useLayoutEffect(() => {
    if (!following.current || stick.current !== 0) return;
    stick.current = requestAnimationFrame(() => {
      stick.current = 0;
      const el = scrollRef.current;
      if (el && following.current) el.scrollTop = el.scrollHeight;
    });
  }, [s.conv.messages.length, s.streamingText, s.phase, s.cancelledText]);
  useEffect(() => () => cancelAnimationFrame(stick.current), []);
  const onScroll = () => {
    const el = scrollRef.current;
    if (el) following.current = el.scrollHeight - el.scrollTop - el.clientHeight < FOLLOW_SLACK;
  };

  const streaming = s.status === 'streaming';
  const noProvider = a !== undefined && configuredProviders(a).length === 0;
  return (
    <section className="qv-chat" aria-label={t('chat.label')}>
      <header className="qv-chat__head">
        <span className="qv-label">{t('chat.label')}</span>
        <span className="qv-chat__headend">
          {a && current ? <ModelPicker a={a} current={current} disabled={streaming} /> : null}
          <button
            type="button"
            className="qv-iconbtn qv-iconbtn--sm qv-iconbtn--quiet"
            aria-label={t('chat.newChat')}
            title={t('chat.newChat')}
            disabled={streaming || s.conv.messages.length === 0}
            onClick={newChat}
          >
            <SquarePen aria-hidden="true" />
          </button>
        </span>
      </header>
      <div ref={scrollRef} className="qv-chat__scroll qv-selectable" onScroll={onScroll}>
        {noProvider ? (
          <div className="qv-chat__hint">
            <p>{t('chat.noKey')}</p>
            <button type="button" className="qv-btn qv-btn--sm" onClick={() => void addKeyDialog()}>
              {t('chat.addKey')}
            </button>
          </div>
        ) : s.conv.messages.length === 0 && !streaming ? (
          <p className="qv-chat__hint">{t('chat.empty')}</p>
        ) : null}
        <MessageList messages={s.conv.messages} store={store} />
        {streaming ? (
          <div className="qv-chat__bubble qv-chat__bubble--assistant" aria-live="polite">
            {s.streamingText === '' || s.phase !== 'writing' ? <PhaseLabel phase={s.phase} /> : null}
            <RichText text={s.streamingText} cursor />
          </div>
        ) : s.cancelledText !== null ? (
          <div className="qv-chat__bubble qv-chat__bubble--assistant qv-chat__bubble--dim">
            <RichText text={s.cancelledText} />
            <span className="qv-label">{t('chat.stopped')}</span>
          </div>
        ) : null}
        {s.error ? <ErrorBox error={s.error} provider={provider} /> : null}
      </div>
      {s.conv.resumable ? <Composer store={store} provider={current?.provider ?? provider} /> : <p className="qv-chat__hint qv-chat__pdf">{t('chat.pdfNotSaved')}</p>}
    </section>
  );
}

/** The earlier messages; kept apart so the streamed text re-renders only the answer bubble. */
const MessageList = memo(function MessageList({ messages, store }: { messages: readonly ChatMessage[]; store: DocumentStore }) {
  return (
    <>
      {messages.map((m, i) => (
        <MessageView key={i} message={m} store={store} />
      ))}
    </>
  );
});

function PhaseLabel({ phase }: { phase: ChatState['phase'] }) {
  const t = useTranslate();
  const key = phase === 'waiting' || phase === 'thinking' ? 'chat.thinking' : phase === 'applying' ? 'chat.applying' : phase === 'reading' ? 'chat.reading' : null;
  return key ? <div className="qv-chat__phase qv-label">{t(key)}</div> : null;
}

function Spans({ spans }: { spans: readonly Span[] }) {
  return (
    <>
      {spans.map((sp, i) => (sp.bold ? <strong key={i}>{sp.text}</strong> : <span key={i}>{sp.text}</span>))}
    </>
  );
}

/** An answer's text in the panel's small subset; React escapes every piece, so nothing is markup. */
export function RichText({ text, cursor = false }: { text: string; cursor?: boolean }) {
  const parts = textParts(text);
  return (
    <div className="qv-chat__text">
      {parts.map((p, i) =>
        p.kind === 'list' ? (
          <ul key={i}>
            {p.items.map((item, j) => (
              <li key={j}>
                <Spans spans={item} />
              </li>
            ))}
          </ul>
        ) : (
          <p key={i}>
            {p.lines.map((line, j) => (
              <span key={j}>
                {j > 0 ? <br /> : null}
                {line.heading ? (
                  <strong>
                    <Spans spans={line.spans} />
                  </strong>
                ) : (
                  <Spans spans={line.spans} />
                )}
              </span>
            ))}
            {cursor && i === parts.length - 1 ? <span className="qv-chat__cursor">▍</span> : null}
          </p>
        ),
      )}
      {cursor && (parts.length === 0 || parts.at(-1)?.kind === 'list') ? <span className="qv-chat__cursor">▍</span> : null}
    </div>
  );
}

function MessageView({ message, store }: { message: ChatMessage; store: DocumentStore }) {
  const t = useTranslate();
  const meta = message.meta;
  if (message.role === 'user') {
    const d = meta?.display;
    if (!d) return null;
    return (
      <div className="qv-chat__bubble qv-chat__bubble--user">
        {d.attachments.length > 0 ? (
          <div className="qv-chat__files">
            {d.attachments.map((f, i) =>
              f.kind === 'image' && f.thumb ? (
                <img key={i} className="qv-chat__thumb" src={f.thumb} alt={f.name} title={f.name} />
              ) : (
                <span key={i} className="qv-chat__chip" title={f.name}>
                  <FileIcon aria-hidden="true" />
                  <span className="qv-chat__name">{f.name}</span>
                </span>
              ),
            )}
          </div>
        ) : null}
        {d.text !== '' ? <div className="qv-chat__plain">{d.text}</div> : null}
        {d.selection ? <div className="qv-label">{t('chat.withSelection', { n: d.selection })}</div> : null}
      </div>
    );
  }
  const blocks = messageBlocks(message);
  return (
    <div className="qv-chat__bubble qv-chat__bubble--assistant">
      {blocks.map((b, i) => {
        if ('text' in b) return meta?.declined !== undefined ? null : <RichText key={i} text={b.text} />;
        const card = b.name === 'apply_changes' ? meta?.changes?.[b.id] : undefined;
        return card ? <ChangeCard key={i} id={b.id} card={card} store={store} /> : null;
      })}
      {meta?.declined !== undefined ? <div className="qv-chat__note">{t('chat.declined', { reason: meta.declined })}</div> : null}
      {meta?.truncated ? <div className="qv-chat__note">{t('chat.truncated')}</div> : null}
      {meta?.noTools ? <div className="qv-chat__note">{t('chat.noTools')}</div> : null}
    </div>
  );
}

function ChangeCard({ id, card, store }: { id: string; card: ChangeRecord; store: DocumentStore }) {
  const t = useTranslate();
  const locale = useStore(localeStore, (l) => l.locale);
  const history = useStore(store.api);
  const [open, setOpen] = useState(false);
  const invalid = card.status === 'invalid';
  const status = changeStatus(card, history);
  const undone = status === 'undone';
  const canUndo = !invalid && canUndoChange(card, history);
  const label = invalid ? t('card.notApplied') : undone ? t('card.undone') : status === 'saved' ? t('card.applied') : t('card.changed');
  const reveal = (topic: string) => {
    store.select([topic]);
    requestAnimationFrame(() => mapRenderer.revealTopics([topic]));
  };
  return (
    <div className={`qv-card${undone || invalid ? ' qv-card--dim' : ''}`} data-call={id}>
      <div className="qv-card__head">
        <span className="qv-label">{label}</span>
        <span className="qv-card__title">{card.label}</span>
      </div>
      {!invalid ? <div className="qv-card__summary qv-label">{changeSummary(card.counts, locale)}</div> : null}
      {open && !undone ? (
        <ul className="qv-card__lines">
          {card.lines.map((line, i) => {
            const topic = card.ids[i];
            const cls = line.startsWith('!') ? 'qv-card__line--error' : line.startsWith('−') ? 'qv-card__line--deleted' : '';
            return (
              <li key={i} className={cls}>
                {topic && history.doc.nodes.get(topic) ? (
                  <button type="button" className="qv-card__link" onClick={() => reveal(topic)}>
                    {line}
                  </button>
                ) : (
                  line
                )}
              </li>
            );
          })}
        </ul>
      ) : null}
      <div className="qv-card__actions">
        {card.lines.length > 0 && !undone ? (
          <button type="button" className="qv-btn qv-btn--sm" onClick={() => setOpen(!open)}>
            {open ? t('card.hide') : t('card.show')}
          </button>
        ) : null}
        {status !== 'saved' && !invalid ? (
          <button
            type="button"
            className="qv-btn qv-btn--sm"
            disabled={!canUndo}
            title={canUndo ? t('card.undoHint') : undone ? t('card.alreadyUndone') : t('card.laterEdits')}
            onClick={() => undoChange(id)}
          >
            {t('common.undo')}
          </button>
        ) : null}
      </div>
    </div>
  );
}

function ErrorBox({ error, provider }: { error: NonNullable<ChatState['error']>; provider: ProviderId }) {
  const t = useTranslate();
  const text =
    error.kind === 'auth'
      ? t('chat.errAuth')
      : error.kind === 'rate'
        ? t('chat.errRate')
        : error.kind === 'offline'
          ? t('chat.errOffline', { host: error.host ?? hostOf(ANTHROPIC_ENDPOINT) })
          : error.kind === 'overloaded'
            ? t('chat.errBusy')
            : error.kind === 'nokey'
              ? t('chat.errNoKey')
              : error.message;
  const retry = error.kind === 'rate' || error.kind === 'offline' || error.kind === 'overloaded' || error.kind === 'api';
  return (
    <div className="qv-chat__error" role="alert">
      <p>{text}</p>
      <div className="qv-chat__actions">
        {error.kind === 'auth' ? (
          <button type="button" className="qv-btn qv-btn--sm" onClick={() => void askDeleteKey(provider).then((gone) => gone && clearChatError())}>
            {t('chat.deleteKey')}
          </button>
        ) : null}
        {error.kind === 'nokey' ? (
          <button type="button" className="qv-btn qv-btn--sm" onClick={() => void addKeyDialog().then((added) => added && clearChatError())}>
            {t('chat.addKey')}
          </button>
        ) : null}
        {retry ? (
          <button
            type="button"
            className="qv-btn qv-btn--sm"
            onClick={() => {
              clearChatError();
              void sendMessage();
            }}
          >
            {t('chat.retry')}
          </button>
        ) : null}
        <button type="button" className="qv-btn qv-btn--sm" onClick={clearChatError}>
          {t('chat.dismiss')}
        </button>
      </div>
    </div>
  );
}

function ModelPicker({ a, current, disabled }: { a: AssistantSettings; current: { provider: ProviderId; model: string }; disabled: boolean }) {
  const t = useTranslate();
  const locale = useStore(localeStore, (l) => l.locale);
  const providers = configuredProviders(a);
  const count = providers.reduce((n, p) => n + p.models.length, 0);
  if (count === 0) return null;
  const label = modelLabel(a, current);
  if (count === 1) {
    return (
      <span className="qv-chat__model" title={label}>
        {label}
      </span>
    );
  }
  const items = (): ContextMenuItem[] => [
    ...providers.flatMap((p): ContextMenuItem[] => [
      { heading: true, label: providerName(p.provider, locale) },
      ...p.models.map((m) => ({
        label: m.label,
        checked: p.provider === current.provider && m.id === current.model,
        run: () => setChatModel(m.id, p.provider),
      })),
    ]),
    { separator: true },
    { label: t('chat.chooseModels'), run: () => openAssistantSettings() },
  ];
  return (
    <MenuButton label={t('chat.model')} items={items} disabled={disabled} chevron={false} className="qv-chat__model qv-menubtn--quiet">
      {label}
    </MenuButton>
  );
}

function Composer({ store, provider }: { store: DocumentStore; provider: ProviderId }) {
  const t = useTranslate();
  // Only what the composer shows: the streamed text does not re-render it.
  const s = useStore(
    chatStore,
    useShallow((c) => ({ status: c.status, draft: c.draft, attachments: c.attachments, includeSelection: c.includeSelection })),
  );
  const fieldRef = useRef<HTMLTextAreaElement>(null);
  const selection = useStore(store.api, (h) => h.selection.ids);
  const rootId = useStore(store.api, (h) => h.doc.rootId);
  const selected = selection.filter((id) => id !== rootId).length;
  const streaming = s.status === 'streaming';
  const allowed = canSend(s, provider);

  useLayoutEffect(() => fitField(fieldRef.current), [s.draft]);
  // The panel opens from no width, so the height is fitted again when the field's width settles.
  useEffect(() => {
    const el = fieldRef.current;
    if (!el) return undefined;
    let width = el.clientWidth;
    const watch = new ResizeObserver(() => {
      if (el.clientWidth === width) return;
      width = el.clientWidth;
      fitField(el);
    });
    watch.observe(el);
    return () => watch.disconnect();
  }, []);

  const onKey = (e: ReactKeyboardEvent<HTMLTextAreaElement>) => {
    if (e.nativeEvent.isComposing || e.keyCode === 229) return;
    if (e.key === 'Escape') {
      e.preventDefault();
      e.currentTarget.blur();
    } else if (e.key === 'Enter' && !e.shiftKey) {
      e.preventDefault();
      if (allowed) void sendMessage();
    }
  };
  const onPaste = (e: ClipboardEvent<HTMLTextAreaElement>) => {
    const attachAll = (files: readonly File[]) => void Promise.all(files.map((f) => attachmentFromBlob(f))).then(addAttachments);
    const content = pasteContent(e.clipboardData);
    if (content instanceof Promise) {
      e.preventDefault();
      void content.then((c) => attachAll(c.files));
    } else if (content.files.length > 0) {
      e.preventDefault();
      attachAll(content.files);
    }
  };
  const attach = async () => {
    const picked = await pickFileBytes([{ name: t('io.filesFilter'), extensions: ATTACHMENT_EXTENSIONS }]);
    if (picked) addAttachments([await makeAttachment({ name: picked.name, bytes: picked.bytes, mime: '' })]);
    fieldRef.current?.focus();
  };

  return (
    <div className="qv-chat__composer">
      {s.attachments.length > 0 || selected > 0 ? (
        <div className="qv-chat__chips">
          {selected > 0 ? (
            <button
              type="button"
              className="qv-chat__chip qv-chat__chip--sel"
              aria-pressed={s.includeSelection}
              title={s.includeSelection ? t('chat.selectionOn') : t('chat.selectionOff')}
              onClick={() => setIncludeSelection(!s.includeSelection)}
            >
              {selected === 1 ? t('chat.selectedOne') : t('chat.selectedMany', { n: selected })}
            </button>
          ) : null}
          {s.attachments.map((f) => (
            <AttachmentChip key={f.id} file={f} provider={provider} />
          ))}
        </div>
      ) : null}
      <div className="qv-chat__input">
        <textarea
          ref={fieldRef}
          className="qv-chat__field"
          rows={1}
          placeholder={t('chat.placeholder')}
          aria-label={t('chat.field')}
          value={s.draft}
          onChange={(e) => setDraft(e.target.value)}
          onKeyDown={onKey}
          onPaste={onPaste}
        />
        <button
          type="button"
          className="qv-iconbtn qv-iconbtn--sm qv-iconbtn--quiet"
          aria-label={t('chat.attach')}
          title={t('chat.attach')}
          disabled={streaming}
          onClick={() => void attach().catch((e: unknown) => console.error('attach', e))}
        >
          <Paperclip aria-hidden="true" />
        </button>
        {streaming ? (
          <button type="button" className="qv-btn qv-btn--sm qv-btn--solid" onClick={stopAnswer}>
            {t('chat.stop')}
          </button>
        ) : (
          <button
            type="button"
            className={`qv-btn qv-btn--sm${allowed ? ' qv-btn--solid' : ''}`}
            title={t('chat.sendHint')}
            disabled={!allowed}
            onClick={() => void sendMessage()}
          >
            {t('chat.send')}
          </button>
        )}
      </div>
    </div>
  );
}

/** The text area's height: its content's height and 2 px, between one row and the maximum. */
function fitField(el: HTMLTextAreaElement | null): void {
  if (!el) return;
  el.style.height = 'auto';
  el.style.height = `${Math.min(FIELD_MAX, Math.max(FIELD_MIN, el.scrollHeight + 2))}px`;
}

function AttachmentChip({ file, provider }: { file: Attachment; provider: ProviderId }) {
  const t = useTranslate();
  const problem = attachmentProblem(file, provider);
  const problemKey = problem ? ATTACHMENT_LABELS[problem] : undefined;
  return (
    <span className={`qv-chat__chip${problem ? ' qv-chat__chip--problem' : ''}`} title={`${file.name} · ${formatFileSize(file.size)}`}>
      {file.thumb ? <img className="qv-chat__chipthumb" src={file.thumb} alt="" /> : <FileIcon aria-hidden="true" />}
      <span className="qv-chat__name">{file.name}</span>
      {problem ? <span className="qv-label">{problemKey ? t(problemKey) : problem}</span> : null}
      <button type="button" className="qv-chat__remove" aria-label={t('chat.removeFile', { name: file.name })} onClick={() => removeAttachment(file.id)}>
        ×
      </button>
    </span>
  );
}
