// A radio group of small buttons: one checked option, arrow keys to move between them. Used by the
// toolbar's map/outline switch and the inspector's task, progress and priority choices.
import { useRef, type KeyboardEvent } from 'react';

export interface SegmentOption<V extends string> {
  readonly value: V;
  readonly label: string;
  readonly hint?: string;
  readonly lang?: string;
}

export interface SegmentedControlProps<V extends string> {
  readonly label: string;
  readonly value: V | null;
  readonly options: readonly SegmentOption<V>[];
  readonly onChange: (value: V) => void;
  readonly className?: string;
  readonly disabled?: boolean;
}

export function SegmentedControl<V extends string>(props: SegmentedControlProps<V>) {
  const { label, value, options, onChange, className, disabled } = props;
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);
  const checkedAt = options.findIndex((o) => o.value === value);
  const tabAt = checkedAt >= 0 ? checkedAt : 0;

  const choose = (i: number) => {
    const o = options[i];
    if (!o) return;
    onChange(o.value);
    buttons.current[i]?.focus();
  };
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (disabled || options.length === 0) return;
    const n = options.length;
    const at = Math.max(0, options.findIndex((o) => o.value === value));
    const next =
      e.key === 'ArrowRight' || e.key === 'ArrowDown'
        ? (at + 1) % n
        : e.key === 'ArrowLeft' || e.key === 'ArrowUp'
          ? (at - 1 + n) % n
          : e.key === 'Home'
            ? 0
            : e.key === 'End'
              ? n - 1
              : null;
    if (next === null) return;
    e.preventDefault();
    e.stopPropagation();
    choose(next);
  };

  return (
    <div className={`qv-segmented${className ? ` ${className}` : ''}`} role="radiogroup" aria-label={label} aria-disabled={disabled || undefined} onKeyDown={onKeyDown}>
      {options.map((o, i) => (
        <button
          key={o.value}
          ref={(el) => {
            buttons.current[i] = el;
          }}
          type="button"
          role="radio"
          className="qv-tag qv-tag--quiet"
          aria-checked={i === checkedAt}
          tabIndex={i === tabAt ? 0 : -1}
          lang={o.lang}
          title={o.hint}
          disabled={disabled}
          onClick={() => {
            if (i !== checkedAt) onChange(o.value);
          }}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}
