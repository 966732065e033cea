// What the XML formats share: reading bytes in their declared encoding, one safely configured parser
// (no entity of a document type is ever expanded: entities are decoded here, by a fixed table), the
// walk over its ordered output, and the text rules for escaping and for notes held as HTML.
import { XMLParser } from 'fast-xml-parser';
import { MapFileError } from '../mapFile';
import { utf8Text } from '../utf8Text';
import { sniffEncoding } from './bytes';
import { MAX_NESTED_ELEMENTS, checkXml, isXmlChar, type XmlCheck } from './xmlCheck';

/** One element of the parser's ordered output: its name maps to its children, ":@" to its attributes. */
export type XmlNode = Record<string, unknown>;

/**
 * The bytes as text: in the encoding a byte-order mark or a UTF-16 declaration without a mark shows,
 * else in the encoding the XML declaration names, else as UTF-8.
 */
export function decodeXml(bytes: Uint8Array): string {
  const sniffed = sniffEncoding(bytes);
  if (sniffed !== null) return new TextDecoder(sniffed).decode(bytes);
  let head = '';
  for (let i = 0; i < Math.min(bytes.length, 256); i++) head += String.fromCharCode(bytes[i]!);
  const declared = /^\s*<\?xml[^>]*?\sencoding\s*=\s*["']([A-Za-z0-9._:-]+)["']/.exec(head)?.[1];
  if (declared !== undefined) {
    try {
      const decoder = new TextDecoder(declared);
      if (decoder.encoding !== 'utf-8') return decoder.decode(bytes);
    } catch {
      // An encoding the platform does not know: read as UTF-8, as without a declaration.
    }
  }
  return utf8Text(bytes);
}

export interface ParseOptions extends XmlCheck {
  /** Attribute names in upper case (FreeMind compares them so). */
  upperAttributes?: boolean;
}

/**
 * Parses XML into the ordered form; values stay text, entities stay undecoded until read. Text that
 * is not well-formed, or whose topics nest deeper than a map may, is refused before it is parsed.
 */
export function parseXml(text: string, options: ParseOptions = {}): XmlNode[] {
  checkXml(text, options);
  const parser = new XMLParser({
    preserveOrder: true,
    ignoreAttributes: false,
    attributeNamePrefix: '',
    parseTagValue: false,
    parseAttributeValue: false,
    // No entity processing at all in the parser: a document type's entities are never expanded.
    processEntities: false,
    htmlEntities: false,
    trimValues: false,
    cdataPropName: '#cdata',
    jPath: false,
    // The check has refused deeper nesting already.
    maxNestedTags: MAX_NESTED_ELEMENTS + 16,
    transformTagName: (name: string) => name.toLowerCase(),
    ...(options.upperAttributes ? { transformAttributeName: (name: string) => name.toUpperCase() } : {}),
    ...(options.rawElements ? { stopNodes: options.rawElements.map((n) => `*.${n}`) } : {}),
  });
  try {
    return parser.parse(text) as XmlNode[];
  } catch (e) {
    throw new MapFileError(e instanceof Error ? e.message : String(e));
  }
}

export function nameOf(node: XmlNode): string | null {
  for (const k in node) if (k !== ':@' && Object.hasOwn(node, k)) return k;
  return null;
}

export function childrenOf(node: XmlNode): XmlNode[] {
  const name = nameOf(node);
  const v = name === null ? undefined : node[name];
  return Array.isArray(v) ? (v as XmlNode[]) : [];
}

/** The child elements of that name, in order. */
export function elements(node: XmlNode, name: string): XmlNode[] {
  return childrenOf(node).filter((c) => Object.hasOwn(c, name));
}

export function firstElement(nodes: readonly XmlNode[], name: string): XmlNode | undefined {
  return nodes.find((c) => Object.hasOwn(c, name));
}

/** The element's attributes as the parser gives them, for reading several with `attrIn`. */
export type XmlAttrs = Readonly<Record<string, unknown>> | undefined;

export function attrsOf(node: XmlNode): XmlAttrs {
  const a = node[':@'];
  return typeof a === 'object' && a !== null ? (a as Record<string, unknown>) : undefined;
}

/** An attribute of `attrsOf` with its entities decoded; undefined when absent. */
export function attrIn(attrs: XmlAttrs, name: string): string | undefined {
  if (attrs === undefined || !Object.hasOwn(attrs, name)) return undefined;
  const v = attrs[name];
  return typeof v === 'string' ? decodeEntities(v) : undefined;
}

/** An attribute with its entities decoded; undefined when absent. */
export function attr(node: XmlNode, name: string): string | undefined {
  return attrIn(attrsOf(node), name);
}

/** The element's own text: its text pieces decoded, its CDATA sections as they stand. */
export function textOf(node: XmlNode): string {
  let s = '';
  for (const c of childrenOf(node)) {
    if (typeof c['#text'] === 'string') s += decodeEntities(c['#text']);
    else if (Object.hasOwn(c, '#cdata')) s += rawText(c);
  }
  return s;
}

/** The undecoded text inside a raw element or CDATA section. */
export function rawText(node: XmlNode): string {
  let s = '';
  for (const c of childrenOf(node)) if (typeof c['#text'] === 'string') s += c['#text'];
  return s;
}

// ---------------------------------------------------------------------------------------------
// Text rules

/** Characters XML 1.0 cannot hold even as references, and lone surrogate halves. */
const NOT_XML = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\ufffe\uffff]|[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;

function xmlChars(text: string): string {
  return text.replace(NOT_XML, (c) => (c.length === 1 && c >= '\ud800' && c <= '\udfff' ? '\ufffd' : ''));
}

/**
 * An attribute value or element text for writing. Characters XML cannot carry are dropped (a broken
 * surrogate becomes U+FFFD), so the file stays well-formed; tabs and carriage returns are written as
 * references so that a reader's attribute normalisation keeps them.
 */
export function xmlEscape(text: string): string {
  return xmlChars(text)
    .replaceAll('&', '&amp;')
    .replaceAll('<', '&lt;')
    .replaceAll('>', '&gt;')
    .replaceAll('"', '&quot;')
    .replaceAll('\n', '&#10;')
    .replaceAll('\t', '&#9;')
    .replaceAll('\r', '&#13;');
}

const NAMED: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: ' ' };

/**
 * Character references and the few named entities of XML and HTML notes; anything else stays.
 * Scanned by hand: titles are decoded once per topic, and most hold one "&amp;" at most.
 */
export function decodeEntities(text: string): string {
  let amp = text.indexOf('&');
  if (amp < 0) return text;
  let out = '';
  let done = 0;
  while (amp >= 0) {
    const end = entityEnd(text, amp);
    let next = amp + 1;
    if (end > 0) {
      const decoded = entityValue(text, amp + 1, end);
      if (decoded !== null) {
        out += text.slice(done, amp) + decoded;
        done = end + 1;
        next = end + 1;
      }
    }
    amp = text.indexOf('&', next);
  }
  return done === 0 ? text : out + text.slice(done);
}

const isDigit = (c: number): boolean => c >= 48 && c <= 57;
const isHex = (c: number): boolean => isDigit(c) || (c >= 65 && c <= 70) || (c >= 97 && c <= 102);
const isLetter = (c: number): boolean => (c >= 65 && c <= 90) || (c >= 97 && c <= 122);

/** Where the ";" of a well-formed reference starting at `amp` stands ("&#x1F;", "&#10;", "&amp;"); -1 when none does. */
function entityEnd(text: string, amp: number): number {
  let i = amp + 1;
  let ok: (c: number) => boolean = isLetter;
  if (text.charCodeAt(i) === 35 /* # */) {
    i++;
    const x = text.charCodeAt(i);
    if (x === 120 || x === 88) {
      i++;
      ok = isHex;
    } else ok = isDigit;
  }
  const start = i;
  while (i < text.length && ok(text.charCodeAt(i))) i++;
  return i > start && text.charCodeAt(i) === 59 /* ; */ ? i : -1;
}

/** The text a reference between "&" and ";" stands for, or null to leave it as it is. */
function entityValue(text: string, from: number, end: number): string | null {
  const body = text.slice(from, end);
  if (body.charCodeAt(0) === 35) {
    const hex = body[1] === 'x' || body[1] === 'X';
    const code = hex ? parseInt(body.slice(2), 16) : parseInt(body.slice(1), 10);
    // A reference to a character XML cannot hold (a control character, half of a surrogate pair)
    // would put a broken character in a title: it stays as written.
    return isXmlChar(code) ? String.fromCodePoint(code) : null;
  }
  return Object.hasOwn(NAMED, body.toLowerCase()) ? NAMED[body.toLowerCase()]! : null;
}

const escapeText = (t: string): string => t.replaceAll('&', '&amp;').replaceAll('<', '&lt;').replaceAll('>', '&gt;');

/**
 * Notes held as HTML as plain text. CDATA sections are text, not markup: their content is escaped
 * before the tags are stripped, so neither the text nor any markup inside them is lost.
 */
export function htmlToText(html: string): string {
  return decodeEntities(
    html
      .replace(/<!\[CDATA\[([\s\S]*?)\]\]>/g, (_, inner: string) => escapeText(inner))
      .replace(/<!--[\s\S]*?-->/g, '')
      .replace(/<head(?:\s[^>]*)?>[\s\S]*?<\/head\s*>/gi, '')
      .replace(/\s+/g, ' ')
      .replace(/<br\s*\/?>|<\/(?:p|div|li|h[1-6])\s*>/gi, '\n')
      .replace(/<[^>]*>/g, ''),
  )
    .split('\n')
    .map((l) => l.trim().replace(/\s+/g, ' '))
    .join('\n')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

/** Notes as one line of HTML, a paragraph a line; an empty line keeps a non-breaking space. */
export function notesToHtml(notes: string): string {
  const paragraphs = notes.split(/\r\n|\r|\n/).map((l) => `<p>${l === '' ? '&#160;' : escapeText(xmlChars(l))}</p>`);
  return `<html><head></head><body>${paragraphs.join('')}</body></html>`;
}
