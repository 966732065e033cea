import { afterEach, describe, expect, test } from 'vitest';
import { en } from './en';
import { setLocale } from './locale';
import {
  countText,
  historyLabelText,
  messageText,
  translate,
  type MessageKey,
} from './messages';
import { zhHans } from './zhHans';

afterEach(() => setLocale('en'));

const placeholders = (text: string): string[] => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1] ?? '').sort();

describe('message tables', () => {
  test('both tables hold the same 511 keys in the same order', () => {
    expect(Object.keys(en)).toHaveLength(511);
    expect(Object.keys(zhHans)).toEqual(Object.keys(en));
  });

  test('keys follow the naming scheme and every text is non-empty', () => {
    for (const [key, text] of Object.entries(en)) {
      expect(key).toMatch(/^[a-z]+(\.[a-z][A-Za-z0-9-]*)+$/);
      expect(text.length, key).toBeGreaterThan(0);
      expect(zhHans[key as MessageKey].length, key).toBeGreaterThan(0);
    }
  });

  test('each key has the same placeholders in both languages', () => {
    for (const key of Object.keys(en) as MessageKey[]) {
      expect(placeholders(zhHans[key]), key).toEqual(placeholders(en[key]));
    }
  });

  test.each<[MessageKey, string, string]>([
    ['app.name', 'Trellune', 'Trellune'],
    ['doc.centralTopic', 'Central Topic', '中心主题'],
    ['doc.openFailed', 'Couldn’t open “{name}”', '无法打开“{name}”'],
    ['doc.unsupported', 'Trellune imports Trellune, XMind, FreeMind, OPML, Markdown and text files.', 'Trellune 可以导入 Trellune、XMind、FreeMind、OPML、Markdown 和文本文件。'],
    ['doc.closeText', 'Its latest changes are not saved and will be lost if you close the window.', '最近的更改还没有存储，关闭窗口会丢失这些更改。'],
    ['status.topics', '{n} topics', '{n} 个主题'],
    ['lib.moved', 'Moved “{title}” to {place}', '已将“{title}”移到“{place}”'],
    ['lib.purgeText', 'You can’t undo this action.', '此操作无法撤销。'],
    ['settings.apiKeyHint', 'Kept in the system keyring and sent only to {host}.', '存在系统密钥环里，只发送给 {host}。'],
    ['settings.hostSep', ', ', '、'],
    ['settings.hostOr', ' or ', ' 或 '],
    ['settings.english', 'English', 'English'],
    ['settings.chinese', '简体中文', '简体中文'],
    ['settings.models', 'Models', '常用模型'],
    ['key.chooseText', 'The models {provider} offers. Ticked ones appear in the sidebar’s model menu.', '{provider} 返回的模型。勾选的会出现在侧栏的模型菜单里。'],
    ['io.imageUnreadable', '“{name}” is not an image this computer can read.', '这台电脑读不了“{name}”这种图片。'],
    ['menu.undoLabel', 'Undo {label}', '撤销{label}'],
    ['act.node.toggleCollapse', 'Collapse / Expand', '收起 / 展开'],
    ['act.app.quit', 'Quit Trellune', '退出 Trellune'],
    ['layout.logic-right', 'Logic Chart (Right)', '逻辑图（向右）'],
    ['hist.priorityN', 'Priority {n}', '优先级 {n}'],
    ['hist.bendRelationship', 'Bend Relationship', '调整联系弧度'],
    ['chat.pdfNotSaved', 'This chat included a PDF, which is not saved with the map. Start a new chat to continue.', '这段对话含有 PDF，PDF 不随导图存储。请新建对话继续。'],
    ['card.deleted', '−{n} deleted', '−{n} 删除'],
    ['card.laterEdits', 'Other edits came after this change; use Ctrl+Z to step back', '之后还有别的编辑；请用 Ctrl+Z 逐步撤销'],
    ['card.lineChanged', 'Changed {what} of {title}', '修改了 {title} 的{what}'],
    ['card.lineDeletedMany', '− Deleted {title} ({n} topics)', '− 删除了 {title}（共 {n} 个主题）'],
    ['onboarding.page', 'Page {n}', '第 {n} 页'],
    ['update.reopenFailed', 'Couldn’t reopen Trellune', '无法重新打开 Trellune'],
    ['support.text', 'Quon is free and complete. If it helps you, you can support it.', 'Quon 免费，功能完整。觉得好用，可以支持它。'],
  ])('%s has its fixed text', (key, english, chinese) => {
    expect(en[key]).toBe(english);
    expect(zhHans[key]).toBe(chinese);
  });

  test('no text speaks of another system: its computer, keychain, file manager or keys', () => {
    const foreign = /\bmac(os)?\b|finder|keychain|钥匙串|访达|⌘|⌥/i;
    const named = [...Object.entries(en), ...Object.entries(zhHans)].filter(([, text]) => foreign.test(text));
    expect(named).toEqual([]);
  });
});

describe('lookup', () => {
  test('placeholders are filled from the record; absent ones stay as written', () => {
    expect(messageText('zh-Hans', 'doc.openFailed', { name: '计划' })).toBe('无法打开“计划”');
    expect(messageText('zh-Hans', 'doc.openFailed')).toBe('无法打开“{name}”');
    expect(messageText('en', 'lib.moved', { title: 'Plan' })).toBe('Moved “Plan” to {place}');
  });

  test('0, empty and false replace their placeholder; a value holding braces is not expanded again', () => {
    expect(messageText('en', 'status.topics', { n: 0 })).toBe('0 topics');
    expect(messageText('en', 'chat.declined', { reason: '' })).toBe('Declined · ');
    expect(messageText('en', 'doc.readFailed', { detail: false })).toBe('The file could not be read. false');
    expect(messageText('en', 'lib.moved', { title: '{place}', place: 'Trash' })).toBe('Moved “{place}” to Trash');
  });

  test('two placeholders in a different order per language', () => {
    setLocale('zh-Hans');
    expect(translate('card.lineAdded', { title: 'A', parent: 'B' })).toBe('在 B 下新增 A');
    setLocale('en');
    expect(translate('card.lineAdded', { title: 'A', parent: 'B' })).toBe('Added A under B');
  });

  test('an unknown key, including ones on the object prototype, comes back as the key', () => {
    for (const key of ['no.such.key', 'constructor', '__proto__', 'toString']) {
      expect(messageText('zh-Hans', key as MessageKey)).toBe(key);
    }
    // @ts-expect-error a key that is not in the tables is a type error
    expect(translate('no.such.key')).toBe('no.such.key');
    // @ts-expect-error a placeholder name that the text does not have is a type error
    expect(translate('doc.openFailed', { nmae: 'x' })).toBe('Couldn’t open “{name}”');
  });

  test('translate follows the current locale at call time', () => {
    expect(translate('common.cancel')).toBe('Cancel');
    setLocale('zh-Hans');
    expect(translate('common.cancel')).toBe('取消');
  });
});

describe('countText', () => {
  test.each<[number, string]>([
    [0, '0 topics'],
    [1, '1 topic'],
    [2, '2 topics'],
    [1.5, '1.5 topics'],
  ])('%d gives %s', (n, text) => {
    expect(countText(n, 'status.topic', 'status.topics')).toBe(text);
  });

  test('in Chinese', () => {
    setLocale('zh-Hans');
    expect(countText(1, 'chat.selectedOne', 'chat.selectedMany')).toBe('已选 1 个主题');
    expect(countText(7, 'card.extra', 'card.extras')).toBe('7 个附加');
  });
});

describe('historyLabelText', () => {
  test.each<[string, string, string]>([
    ['Typing', 'Typing', '键入'],
    ['Delete Topic Only', 'Delete Topic Only', '仅删除此主题'],
    ['Priority 2', 'Priority 2', '优先级 2'],
    ['Priority 4', 'Priority 4', 'Priority 4'],
    ['Priority 22', 'Priority 22', 'Priority 22'],
    ['Assistant: add topics', 'Assistant: add topics', 'Assistant: add topics'],
    ['constructor', 'constructor', 'constructor'],
  ])('%s', (label, english, chinese) => {
    expect(historyLabelText(label)).toBe(english);
    setLocale('zh-Hans');
    expect(historyLabelText(label)).toBe(chinese);
  });

  test('every stored label of the tables maps back to its own key', () => {
    setLocale('zh-Hans');
    for (const [key, text] of Object.entries(en)) {
      if (key.startsWith('hist.') && key !== 'hist.priorityN') {
        expect(historyLabelText(text), key).toBe(zhHans[key as MessageKey]);
      }
    }
  });
});
