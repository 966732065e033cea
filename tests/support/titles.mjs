// Titles that measuring text can get wrong: Latin, extended Latin, CJK, emoji sequences, long
// words, Cyrillic and Greek, line breaks, spaces, tabs, combining marks, punctuation that must not
// start or end a line, digits.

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
  'Tab\tseparated\tcolumns\tof\twords',
  '\tIndented by a tab',
  'Name\tOwner\tDue\nLaunch plan\tAnna\tFriday',
  'cafe\u0301 and re\u0301sume\u0301 written with combining accents, long enough to wrap in the box',
  'A family 👩‍👩‍👧‍👦, a thumb 👍🏽 and a flag 🇫🇷 in a title long enough to wrap onto another line',
  '这是一个很长的中文标题它会在主题框的最大宽度处换行并且继续写下去直到换行为止好几次才结束也没有标点',
  '数据用户规划与市场产品这是一个很长的中文标题市场カタカナ。カタカナ，ひらがな、',
];

/**
 * Titles the page lays out wider than the canvas measures them, with the slack allowed in ems: a
 * space right after Japanese text widens the characters before it on the page (about 0.056 em
 * each), which canvas text metrics do not show.
 */
export const WIDER_ON_PAGE = [['日本語のタイトルと English mixed', 0.35]];

/** Words and marks that titles are made of. */
const WORDS = ['plan', 'Budget', 'review', 'the', 'of', 'AVATAR', 'Toyota', 'office', 'affluent', 'fjord', 'WAVE', 'LT', 'Ünïcödé', 'naïve', 'Привет', 'Ελληνικά', 'quarterly', 'and', 'to', 'type', 'flow', 'Wolf', 'yoga', 'FAQ', 'iPhone', "don't", "team's", 'e-mail', 'long-term', 'x', 'results', 'launch', 'customers'];
const LONG = ['Supercalifragilisticexpialidocious', 'antidisestablishmentarianism', 'https://example.com/a/very/long/path/that/never/ends', 'CamelCaseIdentifierWithoutAnySpaces', 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'];
const NUMBERS = ['2024', 'Q3', 'v1.2', '100%', '10:30', '+12%', '#7', '$40', '3.5', '2024/2025', '1,000'];
const BEFORE = ['(', '"', '“'];
const AFTER = [',', '.', '!', '?', ':', ';', ')', '"', '”', '...'];
const CHINESE = ['市场', '调研', '与', '产品', '规划', '这是一个很长的中文标题', '数据', '用户', '反馈', '季度', '报告', '日本語', 'ひらがな', 'カタカナ'];
const CHINESE_MARKS = ['，', '、', '：', '；'];
const CHINESE_END = ['。', '！', '？'];
const EMOJI = ['🚀', '🎉', '👍🏽', '👩‍👩‍👧‍👦', '🇫🇷', '❤️', '✅', '⭐'];
const COMBINING = ['cafe\u0301', 'Zu\u0308rich', 're\u0301sume\u0301', 'pin\u0303ata', 'a\u0308\u0304'];

/**
 * Titles drawn at random from `seed`, as people write them: English with its punctuation, numbers,
 * long words and addresses; Chinese and Japanese with their own punctuation; some with an emoji or
 * a word written with combining marks, some in lines and columns (line breaks, tabs, runs of spaces).
 */
export function randomTitles(count, seed) {
  let a = seed >>> 0;
  const random = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const pick = (list) => list[Math.floor(random() * list.length)];
  const chance = (p) => random() < p;
  const english = (n) => {
    const words = [];
    for (let k = 0; k < n; k++) {
      const r = random();
      let word = r < 0.04 ? pick(LONG) : r < 0.12 ? pick(NUMBERS) : pick(WORDS);
      if (chance(0.06)) word = pick(BEFORE) + word;
      if (chance(0.12)) word += pick(AFTER);
      words.push(word);
    }
    return words.join(' ');
  };
  const chinese = (n) => {
    let text = '';
    for (let k = 0; k < n; k++) text += pick(CHINESE) + (k < n - 1 && chance(0.2) ? pick(CHINESE_MARKS) : '');
    return chance(0.3) ? text + pick(CHINESE_END) : text;
  };
  const out = [];
  for (let i = 0; i < count; i++) {
    const r = random();
    let title;
    if (r < 0.6) title = english(1 + Math.floor(random() * 22));
    else if (r < 0.75) title = chinese(1 + Math.floor(random() * 12));
    else if (r < 0.82) title = `${english(1 + Math.floor(random() * 8))} ${chinese(1 + Math.floor(random() * 4))} ${english(1 + Math.floor(random() * 8))}`;
    else if (r < 0.9) {
      const words = english(2 + Math.floor(random() * 16)).split(' ');
      words.splice(Math.floor(random() * words.length), 0, chance(0.6) ? pick(EMOJI) : pick(COMBINING));
      title = words.join(' ');
    } else {
      // Lines and columns: line breaks, tabs between cells, runs of spaces.
      const rows = [];
      for (let k = 1 + Math.floor(random() * 3); k > 0; k--) {
        const cells = [];
        for (let c = 1 + Math.floor(random() * 3); c > 0; c--) cells.push(english(1 + Math.floor(random() * 4)));
        rows.push(cells.join(chance(0.5) ? '\t' : '   '));
      }
      title = rows.join('\n');
    }
    out.push(chance(0.05) ? title + ' ' : title);
  }
  return out;
}
