// Writes workbooks with the npm package xmind, a writer we did not write, into the given folder.
const path = require('node:path');
const { Workbook, Topic, Marker, Zipper } = require('xmind');

async function save(dir, filename, build) {
  const workbook = new Workbook();
  const topic = new Topic({ sheet: workbook.createSheet('Sheet', 'Central') });
  build(topic, new Marker());
  const zipper = new Zipper({ path: dir, workbook, filename });
  if (!(await zipper.save())) throw new Error(`could not write ${filename}`);
}

(async () => {
  const dir = path.resolve(process.argv[2]);
  await save(dir, 'features', (topic, marker) => {
    topic.add({ title: 'Plans' }).add({ title: 'Ideas' });
    topic.on(topic.cid('Plans')).add({ title: 'Week one' }).add({ title: 'Week two' }).note('Both weeks\nare busy');
    topic.on(topic.cid('Week one')).marker(marker.priority('2')).marker(marker.task('half'));
    topic.on(topic.cid('Week two')).addLabel('later');
    topic.on(topic.cid('Week one')).summary({ title: 'Both', edge: topic.cid('Week two') });
  });
  await save(dir, 'wide', (topic) => {
    for (let i = 0; i < 40; i++) {
      topic.on(topic.rootTopicId).add({ title: `Branch ${i}` });
      const branch = topic.cid(`Branch ${i}`);
      for (let j = 0; j < 5; j++) topic.on(branch).add({ title: `Leaf ${i}.${j}` });
    }
  });
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
