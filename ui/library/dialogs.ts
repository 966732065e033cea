// The questions and notices that the library and the document controller put to the user. One
// request is open at a time; a new one answers the open one with its cancel value first.
import { createStore } from 'zustand/vanilla';
import { translate } from '../editor/messages/messages';

export interface DialogButton {
  readonly label: string;
  readonly value: string;
  readonly primary?: boolean;
}

export interface DialogRequest {
  readonly title: string;
  readonly message?: string;
  readonly buttons: readonly DialogButton[];
  /** The answer to Escape and to being replaced by another dialog. */
  readonly cancelValue: string;
}

export interface OpenDialog {
  readonly seq: number;
  readonly request: DialogRequest;
  readonly answer: (value: string) => void;
}

export const dialogStore = createStore<{ open: OpenDialog | null }>()(() => ({ open: null }));

let seq = 0;

export function askDialog(request: DialogRequest): Promise<string> {
  dialogStore.getState().open?.answer(dialogStore.getState().open!.request.cancelValue);
  return new Promise((resolve) => {
    const mine = ++seq;
    const answer = (value: string): void => {
      if (dialogStore.getState().open?.seq === mine) dialogStore.setState({ open: null });
      resolve(value);
    };
    dialogStore.setState({ open: { seq: mine, request, answer } });
  });
}

/** A notice with one OK button; resolves when it is dismissed. */
export async function alertDialog(title: string, message: string): Promise<void> {
  await askDialog({ title, message, buttons: [{ label: translate('common.ok'), value: 'ok', primary: true }], cancelValue: 'ok' });
}
