// The row menu of the library sidebar: a focused list with drill-in lists, radio items and indents.

import { Check } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from 'react';
import { useStore } from 'zustand';
import { pushKeyLayer } from './keyLayers';
import { useDismiss, useWindowPlacement } from './menuHooks';
import { moveActive, type RowMenuItem } from './menuItems';
import { closeRowMenu, rowMenuStore, showRowMenuItems, type RowMenuState } from './menuStores';
import './overlays.css';

export function RowMenuHost() {
  const open = useStore(rowMenuStore, (state) => state.open);
  return open ? <RowMenu open={open} /> : null;
}

/** A disabled item does nothing; one with a list shows it in place; any other closes the menu and runs. */
export function chooseRowItem(item: RowMenuItem): void {
  if (item.disabled) return;
  if (item.items) {
    showRowMenuItems(item.items);
    return;
  }
  closeRowMenu();
  item.run?.();
}

function RowMenu({ open }: { readonly open: NonNullable<RowMenuState['open']> }) {
  const { items, x, y, label } = open;
  const [active, setActive] = useState(-1);
  const activeRef = useRef(active);
  activeRef.current = active;
  const ref = useRef<HTMLDivElement>(null);
  useWindowPlacement(ref, x, y, items);
  useDismiss(ref, null, closeRowMenu, { wheel: false });

  useLayoutEffect(() => setActive(-1), [items, x, y]);
  useEffect(() => ref.current?.focus({ preventScroll: true }), []);
  useEffect(() => {
    ref.current?.querySelector('.is-active')?.scrollIntoView({ block: 'nearest' });
  }, [active]);

  useEffect(
    () =>
      pushKeyLayer((event) => {
        const step = event.key === 'ArrowDown' ? 1 : event.key === 'ArrowUp' ? -1 : 0;
        if (event.key === 'Escape') {
          closeRowMenu();
        } else if (step !== 0) {
          setActive(moveActive(items.length, activeRef.current, step, (i) => items[i]?.disabled !== true));
        } else if (event.key === 'Enter' || event.key === ' ') {
          const item = items[activeRef.current];
          if (item) chooseRowItem(item);
        } else if (event.key !== 'Tab') {
          return false;
        }
        event.preventDefault();
        return true;
      }),
    [items],
  );

  const radio = items.some((item) => item.checked !== undefined);
  return (
    <div
      ref={ref}
      className="qv-menu qv-menu--floating qv-menu--rows qv-enter qv-ui"
      role="menu"
      aria-label={label}
      tabIndex={-1}
      onPointerLeave={() => setActive(-1)}
      onContextMenu={(event) => event.preventDefault()}
    >
      {items.map((item, index) => (
        <div
          key={index}
          className={`qv-menu__item${index === active ? ' is-active' : ''}`}
          role={item.checked === undefined ? 'menuitem' : 'menuitemradio'}
          aria-checked={item.checked}
          aria-disabled={item.disabled || undefined}
          data-disabled={item.disabled ? '' : undefined}
          style={item.depth ? ({ '--qv-depth': item.depth } as CSSProperties) : undefined}
          onPointerEnter={() => setActive(item.disabled ? -1 : index)}
          onMouseDown={(event) => event.preventDefault()}
          onClick={() => chooseRowItem(item)}
        >
          {radio ? (
            <span className="qv-menu__check" aria-hidden="true">
              {item.checked ? <Check /> : null}
            </span>
          ) : null}
          <span className="qv-menu__label">{item.label}</span>
        </div>
      ))}
    </div>
  );
}
