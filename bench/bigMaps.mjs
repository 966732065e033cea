// Large maps for the benchmarks: map files for the real application, and titles like people's for
// any benchmark that builds its map itself (the map demonstration page imports them too).
//
// Titles that are their topic's number measure a map's skeleton; people's titles are what a map
// costs to show. `peopleTitles` writes titles of 1 to 20 words drawn from a list of words that maps
// use (about 8 on average, a third of them wrapping to 2 to 4 lines in a topic of the default
// width), 5 % of them Chinese and 1 % with an emoji or a combining mark, and notes on 5 % of the
// topics. Everything is drawn from a seeded generator, so a map of a size is the same in every run
// and in every engine.

/** A plain topic record as the map file holds it, listing no children yet. */
const topic = (id, parentId, title, notes) => {
  const t = { id, parentId, childIds: [], title, tags: [], collapsed: false };
  if (notes !== undefined) t.notes = notes;
  return t;
};

/** A generator of numbers in [0, 1) from a seed: the same seed gives the same numbers everywhere. */
export function seeded(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** The short words that join the words of a title, which come up as often as all the others. */
const JOINING = 'the of and for to in on with a by at from our new is as or all it up out'.split(' ');
/** Words of people's maps. */
const WORDS = (
  'plan budget research launch design review market users goals risks hiring roadmap ' +
  'metrics support pricing content partners testing release notes customer feedback interviews survey ' +
  'results team meeting agenda weekly monthly quarterly annual report summary draft final version ' +
  'product feature features backlog sprint planning retrospective estimate deadline milestone ' +
  'project scope requirements stakeholders sales marketing campaign social media website landing page ' +
  'onboarding flow mobile app desktop server database migration performance security privacy policy ' +
  'legal contract invoice payment finance revenue costs forecast growth strategy vision mission values ' +
  'culture training workshop conference travel booking hotel flight schedule calendar reminder ideas ' +
  'questions answers problems solutions options decision next steps open issues bugs fixes improvements ' +
  'documentation guide tutorial examples template checklist inventory suppliers shipping logistics ' +
  'warehouse orders returns refunds support tickets help desk knowledge base articles blog posts ' +
  'newsletter email list subscribers analytics dashboard conversion retention churn acquisition ' +
  'channels brand identity logo colours typography photos video editing podcast episode guests ' +
  'interview script outline chapter book reading list courses learning language practice exercise ' +
  'health fitness running diet recipes shopping groceries home garden renovation kitchen furniture ' +
  'family friends birthday party gifts holiday trip itinerary packing visa insurance car repair ' +
  'apartment rent mortgage savings investments taxes accounts passwords backup devices settings ' +
  'experiment hypothesis data analysis model training evaluation baseline paper references ' +
  'citations literature thesis defense slides presentation demo prototype wireframes mockups ' +
  'accessibility localisation translation Chinese English review pending approved blocked waiting ' +
  'important urgent later maybe someday first second third last before after during between ' +
  'current previous upcoming early late better faster simpler cheaper clear short long small large ' +
  'internal external public private shared personal'
).split(' ');

/** Two-character words of Chinese maps. */
const ZH_WORDS = (
  '项目 计划 预算 市场 调研 产品 设计 用户 目标 风险 招聘 路线 指标 支持 定价 内容 合作 测试 发布 笔记 ' +
  '客户 反馈 访谈 问卷 结果 团队 会议 议程 每周 季度 年度 报告 总结 草稿 版本 功能 需求 进度 里程 范围 ' +
  '销售 推广 活动 社交 媒体 网站 页面 流程 手机 应用 服务 数据 迁移 性能 安全 隐私 合同 财务 收入 成本 ' +
  '增长 战略 愿景 文化 培训 旅行 日程 想法 问题 方案 决策 下一 步骤 改进 文档 指南 示例 模板 清单 库存'
).split(' ');

const EMOJI = ['🚀', '🎉', '✅', '👍🏽', '👩‍💻', '🇫🇷', '❤️', '📌', '🔥', '👨‍👩‍👧'];
/** Words written with combining marks rather than precomposed letters. */
const COMBINING = ['cafe\u0301', 'nai\u0308ve', 're\u0301sume\u0301', 'fac\u0327ade', 'pin\u0303ata', 'Zu\u0308rich'];

const NOTE_SENTENCES = [
  'Ask the team before Friday.',
  'See the shared folder for the latest draft and the comments on it.',
  'Numbers from last quarter, still to be checked against the report.',
  'Waiting for an answer from the partners; follow up next week if nothing arrives.',
  'Keep it short: one page, three points, and a clear next step.',
];

/**
 * The titles (and notes, `undefined` for most topics) of `count` topics, drawn from `seed`: the
 * first is a root's title.
 */
export function peopleTitles(count, seed = 1) {
  const random = seeded(seed);
  const pick = (list) => list[Math.floor(random() * list.length)];
  const titles = new Array(count);
  const notes = new Array(count);
  for (let i = 0; i < count; i++) {
    // 1 to 20 words: two titles in three fit one line of a topic, the others take 2 to 4.
    const n = random() < 2 / 3 ? 1 + Math.floor(7 * random()) : 11 + Math.floor(10 * random());
    const kind = random();
    let title;
    if (kind < 0.05) {
      const words = [];
      for (let k = 0; k < n; k++) words.push(pick(ZH_WORDS));
      title = words.join('');
    } else {
      const words = [];
      for (let k = 0; k < n; k++) words.push(pick(k > 0 && random() < 0.5 ? JOINING : WORDS));
      if (kind < 0.055) words.splice(Math.floor(random() * (n + 1)), 0, pick(EMOJI));
      else if (kind < 0.06) words.splice(Math.floor(random() * (n + 1)), 0, pick(COMBINING));
      title = words.join(' ');
      title = title.charAt(0).toUpperCase() + title.slice(1);
    }
    titles[i] = title;
    notes[i] = random() < 0.05 ? NOTE_SENTENCES.slice(0, 1 + Math.floor(random() * NOTE_SENTENCES.length)).join(' ') : undefined;
  }
  return { titles, notes };
}

/** The map file's text around a table of topics whose root is `t0`. */
function fileText(id, nodes) {
  const file = { format: 'trellune', version: 1, app: 'Trellune 0.1', document: { id, rootId: 't0', nodes, layout: 'balanced' }, viewHints: {} };
  return JSON.stringify(file, null, 1);
}

/**
 * A balanced map file: the root, `branches` branches and the rest of the topics spread below them;
 * titled "Topic number i", or with people's titles and notes when `people` is set.
 */
export function mapText(id, topics, branches = 20, people = false) {
  const real = people ? peopleTitles(topics) : null;
  const nodes = { t0: topic('t0', null, `Map ${id}`) };
  for (let i = 1; i < topics; i++) {
    const parent = i <= branches ? 't0' : `t${1 + ((i - 1) % branches)}`;
    nodes[`t${i}`] = real ? topic(`t${i}`, parent, real.titles[i], real.notes[i]) : topic(`t${i}`, parent, `Topic number ${i}`);
    nodes[parent].childIds.push(`t${i}`);
  }
  return fileText(id, nodes);
}

/**
 * A map file filled breadth-first: a topic at depth d gets `fanouts[d]` children (the last entry for
 * deeper ones) until there are `topics`. Most topics of a large map are then not leaves of one level,
 * so the map stays within the size an image can have.
 */
export function treeMapText(id, topics, fanouts) {
  const nodes = { t0: topic('t0', null, `Map ${id}`) };
  const queue = [['t0', 0]];
  let count = 1;
  for (let head = 0; head < queue.length && count < topics; head++) {
    const [parent, depth] = queue[head];
    const fanout = fanouts[Math.min(depth, fanouts.length - 1)];
    for (let k = 0; k < fanout && count < topics; k++, count++) {
      const tid = `t${count}`;
      nodes[tid] = topic(tid, parent, `Topic number ${count}`);
      nodes[parent].childIds.push(tid);
      queue.push([tid, depth + 1]);
    }
  }
  return fileText(id, nodes);
}

/**
 * The browser's "big1000" demonstration map as a file: the root, `branches` branches and `leaves`
 * topics under each, with the same titles, so that both engines pan the same picture.
 */
export function branchMapText(id, branches = 10, leaves = 100) {
  const nodes = { t0: topic('t0', null, 'Large map') };
  for (let b = 1; b <= branches; b++) {
    const bid = `b${b}`;
    nodes[bid] = topic(bid, 't0', `Branch ${b}`);
    nodes.t0.childIds.push(bid);
    for (let l = 1; l <= leaves; l++) {
      const lid = `b${b}.${l}`;
      nodes[lid] = topic(lid, bid, `Topic ${b}.${l}`);
      nodes[bid].childIds.push(lid);
    }
  }
  return fileText(id, nodes);
}

/**
 * A copied payload (the clipboard's JSON) of `topics` topics under one top topic, filled
 * breadth-first with eight children a topic, with people's titles and notes; another `seed` gives
 * other titles.
 */
export function payloadText(topics, seed = 2) {
  const real = peopleTitles(topics, seed);
  const nodes = { t0: topic('t0', null, real.titles[0]) };
  for (let i = 1; i < topics; i++) {
    const parent = `t${Math.floor((i - 1) / 8)}`;
    nodes[`t${i}`] = topic(`t${i}`, parent, real.titles[i], real.notes[i]);
    nodes[parent].childIds.push(`t${i}`);
  }
  return JSON.stringify({ format: 'trellune-subtree', version: 1, rootIds: ['t0'], nodes });
}
