// The footer of the status row: one label per item and an optional end part.
import type { ReactNode } from 'react';

export function StatusBar(props: { readonly items: readonly string[]; readonly end?: ReactNode }) {
  return (
    <footer className="qv-statusbar">
      {props.items.map((item, i) => (
        <span key={i} className="qv-label">
          {item}
        </span>
      ))}
      {props.end !== undefined ? <div className="qv-statusbar__end">{props.end}</div> : null}
    </footer>
  );
}
