// The search bar: the field, the hit counter, previous and next, and close. Shown by the shell while
// the search is open and no presentation runs; every change goes through the search controller.
import { ChevronDown, ChevronUp, X } from 'lucide-react';
import { useEffect, useRef, type KeyboardEvent } from 'react';
import { useStore } from 'zustand';
import type { ViewStore } from '../map/viewStore';
import { IconButton } from '../messages/IconButton';
import { useTranslate } from '../messages/useTranslate';
import type { SearchController } from './searchController';
import { searchCounter } from './searchTopics';
import './search.css';

export function SearchBar({ view, search }: { view: ViewStore; search: SearchController }) {
  const t = useTranslate();
  const query = useStore(view, (s) => s.query);
  const hitCount = useStore(view, (s) => s.hitIds.length);
  const hitIndex = useStore(view, (s) => s.hitIndex);
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    const focus = () => {
      field.current?.focus();
      field.current?.select();
    };
    focus();
    return search.onFocusRequest(focus);
  }, [search]);

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.nativeEvent.isComposing || e.keyCode === 229) return;
    if (e.key === 'Enter' && !e.metaKey && !e.ctrlKey && !e.altKey) {
      e.preventDefault();
      search.step(e.shiftKey ? -1 : 1);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      search.close();
    }
  };

  const none = hitCount === 0;
  return (
    <div className="qv-search qv-ui qv-enter" role="search">
      <input
        ref={field}
        className="qv-search__field"
        type="text"
        value={query}
        placeholder={t('search.placeholder')}
        aria-label={t('search.field')}
        spellCheck={false}
        autoComplete="off"
        onChange={(e) => search.type(e.target.value)}
        onKeyDown={onKeyDown}
      />
      <span className="qv-search__count" aria-live="polite">
        {searchCounter(query, hitCount, hitIndex)}
      </span>
      <IconButton className="qv-search__prev" label={t('search.prev')} shortcut="⇧⌘G" disabled={none} onClick={() => search.step(-1)}>
        <ChevronUp size={16} aria-hidden />
      </IconButton>
      <IconButton className="qv-search__next" label={t('search.next')} shortcut="⌘G" disabled={none} onClick={() => search.step(1)}>
        <ChevronDown size={16} aria-hidden />
      </IconButton>
      <IconButton className="qv-search__close" label={t('search.close')} shortcut="Esc" onClick={() => search.close()}>
        <X size={16} aria-hidden />
      </IconButton>
    </div>
  );
}
