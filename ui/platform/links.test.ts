import { describe, expect, test } from 'vitest';
import { normaliseLink, safeLinkTarget } from './links';

describe('safeLinkTarget: only http, https and mailto in any letter case become live', () => {
  test.each<[string | undefined, string | null]>([
    ['https://example.com/a?b', 'https://example.com/a?b'],
    ['http://example.com', 'http://example.com'],
    ['HTTPS://EXAMPLE.COM', 'HTTPS://EXAMPLE.COM'],
    ['MailTo:someone@example.com', 'MailTo:someone@example.com'],
    ['  https://padded.example  ', 'https://padded.example'],
    ['javascript:alert(1)', null],
    ['JavaScript:alert(1)', null],
    [' javascript:alert(1)', null],
    ['java\tscript:alert(1)', null],
    ['java\nscript:alert(1)', null],
    ['data:text/html,<script>alert(1)</script>', null],
    ['vbscript:msgbox', null],
    ['file:///etc/passwd', null],
    ['ftp://example.com', null],
    ['example.com', null],
    ['mailto', null],
    ['//example.com', null],
    ['', null],
    [undefined, null],
  ])('%j → %j', (href, target) => {
    expect(safeLinkTarget(href)).toBe(target);
  });
});

describe('normaliseLink', () => {
  test.each<[string, string | undefined]>([
    ['', undefined],
    ['   ', undefined],
    ['  example.com/path  ', 'https://example.com/path'],
    ['sub.example.org', 'https://sub.example.org'],
    ['ftp://files.example', 'ftp://files.example'],
    ['MAILTO:x@y.z', 'MAILTO:x@y.z'],
    ['word', 'word'],
    ['a path/with.dot', 'a path/with.dot'],
    ['.hidden', '.hidden'],
  ])('%j → %j', (text, stored) => {
    expect(normaliseLink(text)).toBe(stored);
  });

  test('a host-like text turned into a link is one that may be opened', () => {
    expect(safeLinkTarget(normaliseLink('example.com'))).toBe('https://example.com');
  });
});
