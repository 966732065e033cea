// Titles that measuring text can get wrong: Latin, extended Latin, CJK, emoji sequences, long
// words, Cyrillic and Greek, line breaks, spaces, punctuation that must not start or end a line, digits.

export const TITLES = [
  '',
  'Plan',
  'Budget review for the second quarter',
  'A title long enough to wrap over more than one line inside the widest box a topic may take, and then some more words',
  'Supercalifragilisticexpialidociousandevenlongerwithoutanyspaceatallsoitmustbreakinsideaword',
  'Two\nlines',
  'Trailing line break\n',
  'Spaces   inside    and at the end   ',
  '市场调研与产品规划',
  '这是一个很长的中文标题，它会在主题框的最大宽度处换行，并且继续写下去直到换行为止好几次才结束',
  'Emoji 🚀🎉 party',
  '👩‍👩‍👧‍👦👍🏽🇫🇷 family, thumbs and flag',
  'Ünïcödé àccents and ligatures ffi fl',
  'Привет, мир — Ελληνικά γράμματα',
  'Numbers 1234567890 and symbols @#%&*()',
  'Topic number 11 1717 7474 90210 41107 2024',
  'Quarterly (Q3) results: revenue +12%, costs −4%; "margin" up — see notes, appendix [A], and the 2024/2025 comparison, 100%!',
  '「引用」と（括弧）、句読点。それから長い文章が続いて、主題の枠の幅で折り返すまで書き続けます！',
];

/**
 * Titles the page lays out wider than the canvas measures them, with the slack allowed in ems: a
 * space right after Japanese text widens the characters before it on the page (about 0.056 em
 * each), which canvas text metrics do not show.
 */
export const WIDER_ON_PAGE = [['日本語のタイトルと English mixed', 0.35]];
