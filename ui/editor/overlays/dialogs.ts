// Questions to the user in the page's own modal dialog: one open at a time, each caller answered
// exactly once (a replaced dialog is answered with its cancel value).

import { createStore } from 'zustand/vanilla';
import { translate } from '../messages/messages';

export interface DialogButton<V = unknown> {
  readonly label: string;
  readonly value: V;
  readonly primary?: boolean;
}
export interface DialogGroup<V = unknown> {
  readonly label: string;
  readonly buttons: readonly { readonly label: string; readonly value: V }[];
}
export interface DialogRequest<V = unknown> {
  readonly title: string;
  readonly message?: string;
  readonly buttons: readonly DialogButton<V>[];
  readonly groups?: readonly DialogGroup<V>[];
  /** Label of a check box, unchecked when the dialog opens. */
  readonly check?: string;
  /** The answer on Escape, on a press outside the dialog and when another dialog replaces it. */
  readonly cancelValue: V;
}
export interface DialogResult<V = unknown> {
  readonly value: V;
  readonly checked: boolean;
}

export interface OpenDialog {
  readonly seq: number;
  readonly request: DialogRequest;
  /** Answers the request with a value; `checked` is forced to false for the cancel value. */
  readonly answer: (value: unknown, checked: boolean) => void;
}

export const dialogStore = createStore<{ readonly open: OpenDialog | null }>()(() => ({ open: null }));

export function askDialogWithCheck<V>(request: DialogRequest<V>): Promise<DialogResult<V>> {
  const current = dialogStore.getState().open;
  if (current) current.answer(current.request.cancelValue, false);
  return new Promise((resolve) => {
    const seq = ++lastSeq;
    const answer = (value: unknown, checked: boolean): void => {
      if (dialogStore.getState().open?.seq !== seq) return;
      dialogStore.setState({ open: null });
      resolve({ value: value as V, checked: checked && value !== request.cancelValue });
    };
    dialogStore.setState({ open: { seq, request: request as DialogRequest, answer } });
  });
}

export async function askDialog<V>(request: DialogRequest<V>): Promise<V> {
  return (await askDialogWithCheck(request)).value;
}

/** A message with one OK button; resolves when dismissed. */
export async function alertDialog(title: string, message?: string): Promise<void> {
  const ok = translate('common.ok');
  await askDialog({ title, ...(message === undefined ? {} : { message }), buttons: [{ label: ok, value: 'ok', primary: true }], cancelValue: 'ok' });
}

/** The button Enter stands for: the primary one, else the first. */
export function defaultButton<V>(request: DialogRequest<V>): DialogButton<V> | undefined {
  return request.buttons.find((button) => button.primary) ?? request.buttons[0];
}

let lastSeq = 0;
