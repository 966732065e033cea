// The inspector: the right panel's form for the selected topics — task, progress, priority and tags
// for every target, and link, notes and image for a single topic. Each change goes through an
// editing command as one undo step; the document is the only lasting state, the inputs hold typed
// text only until it is committed or abandoned.
import { ExternalLink, X } from 'lucide-react';
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { useStore } from 'zustand';
import { editorServices, runAction, type ActionContext } from '../actions';
import {
  addTag,
  anchorOf,
  removeTag,
  safeLinkTarget,
  setImage,
  setLink,
  setNotes,
  setPriority,
  setTask,
  tagsByUse,
  targetsOf,
  type CommandEnv,
} from '../commands';
import type { ViewStore } from '../map/viewStore';
import type { Translate } from '../messages/useTranslate';
import { useTranslate } from '../messages/useTranslate';
import type { DocumentStore, Priority, Topic } from '../model';
import { SegmentedControl } from '../panels/SegmentedControl';
import './inspector.css';

const KNOWN_TAGS_SHOWN = 30;
const NOTES_MIN_HEIGHT = 96;

export interface InspectorProps {
  readonly store: DocumentStore;
  readonly view: ViewStore;
  readonly ctx?: ActionContext;
}

export function Inspector({ store, view, ctx = editorServices }: InspectorProps) {
  const t = useTranslate();
  const doc = useStore(store.api, (s) => s.doc);
  const selection = useStore(store.api, (s) => s.selection);
  const env: CommandEnv = { store, focusRootId: view.getState().focusRootId };
  const none = selection.anchorId === null && selection.ids.length === 0;
  const anchorId = none ? null : anchorOf(doc, selection);
  const anchor = anchorId === null ? undefined : doc.nodes.get(anchorId);
  const targets = none ? [] : targetsOf(doc, selection);
  const single = targets.length <= 1;

  return (
    <section className="qv-insp qv-ui" aria-label={t('insp.label')}>
      <div className="qv-panelhead">{targets.length > 1 ? t('insp.topics', { n: targets.length }) : t('insp.topic')}</div>
      {!anchor ? (
        <p className="qv-insp__empty">{t('insp.empty')}</p>
      ) : (
        <div className="qv-insp__scroll">
          {single ? <div className="qv-insp__title">{labelOf(anchor, t) || t('doc.untitledTopic')}</div> : null}
          <TaskSection t={t} anchor={anchor} onTask={(task) => setTask(env, targets, task)} />
          {anchor.task && !anchor.task.checked ? (
            <Section title={t('insp.progress')}>
              <SegmentedControl
                label={t('insp.progress')}
                value={String(anchor.task.progress ?? 0)}
                options={['0', '25', '50', '75', '100'].map((v) => ({ value: v, label: `${v}%` }))}
                onChange={(v) => {
                  const n = Number(v);
                  setTask(env, targets, n === 100 ? { checked: true } : n === 0 ? { checked: false } : { checked: false, progress: n as 25 | 50 | 75 });
                }}
              />
            </Section>
          ) : null}
          <Section title={t('insp.priority')}>
            <SegmentedControl
              label={t('insp.priority')}
              value={String(anchor.priority ?? 0)}
              options={[
                { value: '0', label: t('insp.none') },
                { value: '1', label: 'P1' },
                { value: '2', label: 'P2' },
                { value: '3', label: 'P3' },
              ]}
              onChange={(v) => setPriority(env, targets, v === '0' ? undefined : (Number(v) as Priority))}
            />
          </Section>
          <TagsSection key={anchor.id} t={t} env={env} anchor={anchor} targets={targets} view={view} />
          {single ? (
            <>
              <LinkSection key={`link-${anchor.id}`} t={t} env={env} anchor={anchor} view={view} ctx={ctx} />
              <NotesSection key={`notes-${anchor.id}`} t={t} env={env} anchor={anchor} view={view} />
              <ImageSection t={t} env={env} anchor={anchor} />
            </>
          ) : null}
        </div>
      )}
    </section>
  );
}

function labelOf(topic: Topic, t: Translate): string {
  if (topic.title.trim() !== '') return topic.title;
  return topic.image ? t('node.image') : '';
}

function Section({ title, aside, children }: { title: string; aside?: ReactNode; children: ReactNode }) {
  return (
    <div className="qv-insp__section">
      <div className="qv-insp__head">
        <span className="qv-label">{title}</span>
        {aside ? <span className="qv-insp__aside">{aside}</span> : null}
      </div>
      {children}
    </div>
  );
}

function TaskSection({ t, anchor, onTask }: { t: Translate; anchor: Topic; onTask: (task: Topic['task']) => void }) {
  const value = anchor.task === undefined ? 'none' : anchor.task.checked ? 'done' : 'todo';
  return (
    <Section title={t('insp.task')}>
      <SegmentedControl
        label={t('insp.task')}
        value={value}
        options={[
          { value: 'none', label: t('insp.none') },
          { value: 'todo', label: t('insp.todo') },
          { value: 'done', label: t('insp.done') },
        ]}
        onChange={(v) => onTask(v === 'none' ? undefined : { checked: v === 'done' })}
      />
    </Section>
  );
}

/** Takes the focus once when the inspector was opened at `field`, then clears the request. */
function useRequestedFocus(view: ViewStore, field: 'link' | 'notes' | 'tags', focus: () => void): void {
  const wanted = useStore(view, (s) => s.inspectorFocus === field);
  useEffect(() => {
    if (!wanted) return;
    focus();
    view.getState().set({ inspectorFocus: null });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [wanted]);
}

function TagsSection({ t, env, anchor, targets, view }: { t: Translate; env: CommandEnv; anchor: Topic; targets: string[]; view: ViewStore }) {
  const [text, setText] = useState('');
  const abandoned = useRef(false);
  const input = useRef<HTMLInputElement>(null);
  const doc = useStore(env.store.api, (s) => s.doc);
  const known = useMemo(() => tagsByUse(doc).filter((x) => !anchor.tags.includes(x)).slice(0, KNOWN_TAGS_SHOWN), [doc, anchor.tags]);
  useRequestedFocus(view, 'tags', () => input.current?.focus());
  const commit = () => {
    if (!abandoned.current && text.trim() !== '') addTag(env, targets, text);
    abandoned.current = false;
    setText('');
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.nativeEvent.isComposing || e.keyCode === 229) return;
    if (e.key === 'Enter' || e.key === ',') {
      e.preventDefault();
      commit();
    } else if (e.key === 'Backspace' && text === '' && anchor.tags.length > 0) {
      e.preventDefault();
      removeTag(env, targets, anchor.tags[anchor.tags.length - 1]!);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      abandoned.current = true;
      setText('');
      input.current?.blur();
    }
  };
  return (
    <Section title={t('insp.tags')}>
      <div className="qv-insp__tags">
        {anchor.tags.map((tag) => (
          <span key={tag} className="qv-tag qv-insp__tag">
            {tag}
            <button type="button" className="qv-insp__untag" aria-label={t('insp.removeTag', { tag })} title={t('insp.removeTag', { tag })} onClick={() => removeTag(env, targets, tag)}>
              <X size={10} aria-hidden />
            </button>
          </span>
        ))}
        <input
          ref={input}
          className="qv-insp__taginput"
          type="text"
          value={text}
          list="qv-known-tags"
          placeholder={anchor.tags.length > 0 ? t('insp.addMore') : t('insp.addTag')}
          aria-label={t('insp.addTagAria')}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={onKeyDown}
          onBlur={commit}
        />
        <datalist id="qv-known-tags">
          {known.map((k) => (
            <option key={k} value={k} />
          ))}
        </datalist>
      </div>
    </Section>
  );
}

function LinkSection({ t, env, anchor, view, ctx }: { t: Translate; env: CommandEnv; anchor: Topic; view: ViewStore; ctx: ActionContext }) {
  const stored = anchor.href ?? '';
  const [text, setText] = useState(stored);
  const enteredWith = useRef(stored);
  const cancelled = useRef(false);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => setText(stored), [stored]);
  useRequestedFocus(view, 'link', () => {
    input.current?.focus();
    input.current?.select();
  });
  const target = safeLinkTarget(anchor.href);
  const open = target ? (
    <button type="button" className="qv-iconbtn qv-iconbtn--sm qv-iconbtn--bare" aria-label={t('insp.openLink')} title={t('insp.openLink')} onClick={() => ctx.get('links')?.openLink(target)}>
      <ExternalLink size={14} aria-hidden />
    </button>
  ) : null;
  return (
    <Section title={t('insp.link')} aside={open}>
      <input
        ref={input}
        className="qv-insp__link"
        type="url"
        value={text}
        placeholder="https://"
        aria-label={t('insp.linkUrl')}
        spellCheck={false}
        onFocus={() => {
          enteredWith.current = text;
          cancelled.current = false;
        }}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.nativeEvent.isComposing || e.keyCode === 229) return;
          if (e.key === 'Enter') {
            e.preventDefault();
            input.current?.blur();
          } else if (e.key === 'Escape') {
            e.preventDefault();
            cancelled.current = true;
            setText(enteredWith.current);
            input.current?.blur();
          }
        }}
        onBlur={(e) => {
          if (cancelled.current) {
            cancelled.current = false;
            return;
          }
          setLink(env, anchor.id, e.target.value);
        }}
      />
    </Section>
  );
}

function NotesSection({ t, env, anchor, view }: { t: Translate; env: CommandEnv; anchor: Topic; view: ViewStore }) {
  const area = useRef<HTMLTextAreaElement>(null);
  const notes = anchor.notes ?? '';
  useRequestedFocus(view, 'notes', () => area.current?.focus());
  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${Math.max(NOTES_MIN_HEIGHT, el.scrollHeight + 2)}px`;
  }, [notes]);
  return (
    <Section title={t('insp.notes')}>
      {/* The document's undo and redo act in this field: its text is the document's. */}
      <div data-history>
        <textarea
          ref={area}
          className="qv-insp__notes"
          value={notes}
          placeholder={t('insp.notesPlaceholder')}
          onChange={(e) => setNotes(env, anchor.id, e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Escape' && !e.nativeEvent.isComposing) {
              e.preventDefault();
              area.current?.blur();
            }
          }}
        />
      </div>
    </Section>
  );
}

function ImageSection({ t, env, anchor }: { t: Translate; env: CommandEnv; anchor: Topic }) {
  const image = anchor.image;
  const tools = (
    <>
      <button type="button" className="qv-insp__tool" onClick={() => runAction('node.insertImage')}>
        {image ? t('insp.replaceImage') : t('insp.insertImage')}
      </button>
      {image ? (
        <button type="button" className="qv-insp__tool" onClick={() => setImage(env, anchor.id, undefined)}>
          {t('insp.removeImage')}
        </button>
      ) : null}
    </>
  );
  return (
    <Section title={t('insp.image')} aside={tools}>
      {image ? <img className="qv-insp__img" src={image.src} alt="" /> : <p className="qv-insp__hint">{t('insp.imageHint')}</p>}
    </Section>
  );
}
