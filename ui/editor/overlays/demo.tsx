// A page that shows the dialogs, toasts and menus on their own, for browser tests and for looking
// at them; mounted only when the page address asks for it with "fixture=overlays".

import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { ContextMenuHost, MenuButton } from './ContextMenuHost';
import { DialogHost } from './DialogHost';
import { askDialogWithCheck } from './dialogs';
import { handleKeyInLayers } from './keyLayers';
import type { ContextMenuItem, MenuActions } from './menuItems';
import { openContextMenu, openRowMenuBelow } from './menuStores';
import { RowMenuHost } from './RowMenuHost';
import { showToast } from './toasts';
import { ToastHost } from './ToastHost';

/** Mounts the demonstration over the page when the address has "fixture=overlays". */
export function mountOverlaysDemo(search: string = location.search): void {
  if (new URLSearchParams(search).get('fixture') !== 'overlays') return;
  // Shown instead of the application, whose keymap would take the keys meant for these surfaces:
  // only the surfaces' key layers get the keys here.
  window.addEventListener('keydown', (e) => {
    if (!e.defaultPrevented) handleKeyInLayers(e);
  });
  const host = document.getElementById('root') ?? document.body.appendChild(document.createElement('div'));
  createRoot(host).render(
    <StrictMode>
      <OverlaysDemo />
      <DialogHost />
      <ToastHost />
    </StrictMode>,
  );
}

/** A few actions in place of the registry. */
function demoActions(log: (text: string) => void): MenuActions {
  const known: Record<string, { label: string; shortcut?: string; enabled: boolean; checked?: boolean }> = {
    'node.addChild': { label: 'New Child Topic', shortcut: '⇥', enabled: true },
    'node.delete': { label: 'Delete', shortcut: '⌫', enabled: false },
    'layout.balanced': { label: 'Mind Map', enabled: true, checked: true },
    'layout.org': { label: 'Org Chart', enabled: true, checked: false },
  };
  const entry = (id: string) => (Object.hasOwn(known, id) ? known[id] : undefined);
  return {
    isRegistered: (id) => entry(id) !== undefined,
    label: (id) => entry(id)?.label ?? id,
    shortcut: (id) => entry(id)?.shortcut,
    enabled: (id) => entry(id)?.enabled ?? false,
    checked: (id) => entry(id)?.checked,
    run: (id) => log(`ran ${id}`),
  };
}

function OverlaysDemo() {
  const [result, setResult] = useState('');
  const [actions] = useState(() => demoActions(setResult));
  const menuItems: ContextMenuItem[] = [
    { separator: true },
    { heading: true, label: 'Topic' },
    { action: 'node.addChild' },
    { action: 'node.unknown' },
    { separator: true },
    { separator: true },
    { label: 'Layout', submenu: [{ action: 'layout.balanced' }, { action: 'layout.org' }] },
    { label: 'Rename', run: () => setResult('ran rename') },
    { action: 'node.delete' },
  ];
  const ask = async (): Promise<void> => {
    const answer = await askDialogWithCheck({
      title: 'Delete forever?',
      message: 'The map cannot be brought back.',
      check: 'Don’t show this warning again',
      buttons: [
        { label: 'Cancel', value: 'cancel' },
        { label: 'Delete', value: 'delete', primary: true },
      ],
      cancelValue: 'cancel',
    });
    setResult(`${String(answer.value)} ${answer.checked ? 'checked' : 'unchecked'}`);
  };
  return (
    <div
      className="qv-demo"
      data-fixture="overlays"
      style={{ position: 'fixed', inset: 0, padding: 24, display: 'flex', flexDirection: 'column', gap: 12, alignItems: 'flex-start', background: 'var(--paper)' }}
      onContextMenu={(event) => {
        event.preventDefault();
        openContextMenu(event.clientX, event.clientY, menuItems, null);
      }}
    >
      <input className="qv-field__input qv-field__input--box" aria-label="Outside" data-demo="outside" style={{ width: 240 }} />
      <button type="button" className="qv-btn" data-demo="ask" onClick={() => void ask()}>
        Ask
      </button>
      <button
        type="button"
        className="qv-btn"
        data-demo="toast"
        onClick={() => showToast({ message: 'Moved “Plans” to the trash', actions: [{ label: 'Undo', run: () => setResult('undone') }] })}
      >
        Toast
      </button>
      <MenuButton label="Model" items={() => menuItems}>
        Model
      </MenuButton>
      <button
        type="button"
        className="qv-btn"
        data-demo="rows"
        onClick={(event) =>
          openRowMenuBelow(event.currentTarget, [
            { label: 'Last edited', checked: true, run: () => setResult('sort edited') },
            { label: 'Title', checked: false, run: () => setResult('sort title') },
            { label: 'Move to…', items: [{ label: 'Maps', run: () => setResult('moved') }, { label: 'Work', depth: 1, run: () => setResult('moved work') }] },
            { label: 'Unavailable', disabled: true },
          ], 'Sort')
        }
      >
        Rows
      </button>
      <output data-demo="result">{result}</output>
      <ContextMenuHost actions={actions} />
      <RowMenuHost />
    </div>
  );
}
