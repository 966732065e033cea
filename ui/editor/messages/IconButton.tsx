// The page's icon-only button: its accessible name is the (translated) label, and its tooltip adds
// the shortcut text when there is one.

import type { MouseEventHandler, ReactNode, Ref } from 'react';

export interface IconButtonProps {
  /** Already translated. */
  readonly label: string;
  /** A shortcut text such as "⌘F", shown in the tooltip after two spaces. */
  readonly shortcut?: string;
  readonly bare?: boolean;
  readonly className?: string;
  readonly pressed?: boolean;
  readonly expanded?: boolean;
  readonly controls?: string;
  readonly disabled?: boolean;
  readonly onClick?: MouseEventHandler<HTMLButtonElement>;
  readonly ref?: Ref<HTMLButtonElement>;
  readonly children?: ReactNode;
}

export function iconButtonTitle(label: string, shortcut?: string): string {
  return shortcut ? `${label}  ${shortcut}` : label;
}

export function IconButton(props: IconButtonProps) {
  const { label, shortcut, bare, className, pressed, expanded, controls, disabled, onClick, ref, children } = props;
  const classes = `qv-iconbtn qv-iconbtn--sm ${bare ? 'qv-iconbtn--bare' : 'qv-iconbtn--quiet'}${className ? ` ${className}` : ''}`;
  return (
    <button
      type="button"
      ref={ref}
      className={classes}
      aria-label={label}
      title={iconButtonTitle(label, shortcut)}
      aria-pressed={pressed}
      aria-expanded={expanded}
      aria-controls={controls}
      disabled={disabled}
      onClick={onClick}
    >
      {children}
    </button>
  );
}
