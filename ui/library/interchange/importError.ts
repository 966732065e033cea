// An importer's refusal that the page shows in the user's language. It carries its message key and
// values; its own message is the English text, since an import may run in a worker, which has no
// locale and no Chinese table: the page translates the key when it tells the user.
import { en, type MessageKey } from '../../editor/messages/en';
import { formatMessage, type ParamValue } from '../../editor/messages/format';
import { MapFileError } from '../mapFile';

export type ImportParams = Readonly<Record<string, ParamValue>>;

export class ImportError extends MapFileError {
  constructor(
    readonly key: MessageKey,
    readonly params: ImportParams = {},
  ) {
    super(formatMessage(en[key], params));
  }
}
