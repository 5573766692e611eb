// The task list's redraw, timed inside the page: `session.mine` gets generated tasks, and `renderList` runs with an
// empty search text and with a one-letter one. Each figure is the median, over samples, of the time per call;
// a sample times several calls in a row, so that a coarse clock still measures them.
// Beside the call itself: the call with the style and layout work that the new list causes (forced after
// each call), and the share of the call that replacing the list's content takes, with the text that the
// call produced and with the same text without its inline icons.
// Loaded after the page's script: appended to it in the widget, evaluated after it in Chromium.

const BENCH_WORDS = ['Úprava', 'objednávkového', 'formuláře', 'Oprava', 'exportu', 'faktur', 'Newsletter', 'k',
  'výprodeji', 'Jarní', 'katalog', 'rostlin', 'Inventura', 'licencí', 'Porady', 'interní', 'komunikace', 'webu',
  'tiskovin', 'grafiky', 'účetnictví', 'zálohy', 'serveru', 'čtvrtletí'];
const BENCH_PROJECTS = ['Pekárna U Mlýna', 'Zahradnictví Lipová', 'Autoservis Hrubý', 'Knihkupectví Na Rohu',
  '0) Interní záležitosti', 'Stavebniny Kovář', 'Kavárna Modrá', 'Tiskárna Horák', 'Pivovar Dubí', 'Lékárna Slunce'];

// Due dates around today: some late (they carry their own span), some today or tomorrow, some none.
function benchTasks(count) {
  const day = 86400000;
  return Array.from({ length: count }, (_, i) => ({
    id: 100000 + i,
    subject: `${BENCH_WORDS[i % BENCH_WORDS.length]} ${BENCH_WORDS[(i * 7 + 3) % BENCH_WORDS.length]} ` +
      `${BENCH_WORDS[(i * 13 + 5) % BENCH_WORDS.length]} ${i}`,
    projectName: BENCH_PROJECTS[i % BENCH_PROJECTS.length],
    due: i % 5 === 0 ? null : new Date(Date.now() + ((i % 40) - 10) * day).toISOString(),
  }));
}

function benchMedian(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// Milliseconds per call of `step`, the median over samples, after a few calls to warm up.
function benchTime(step, { samples = 25, calls = 8 } = {}) {
  for (let c = 0; c < calls; c++) step();
  const perCall = [];
  for (let s = 0; s < samples; s++) {
    const started = performance.now();
    for (let c = 0; c < calls; c++) step();
    perCall.push((performance.now() - started) / calls);
  }
  return benchMedian(perCall);
}

function benchQuery(query) {
  const list = $('list');
  $('search').value = query;
  renderList();
  const text = list.innerHTML;
  const withoutIcons = text.replace(/<svg\b[\s\S]*?<\/svg>/g, '');
  return {
    rows: list.querySelectorAll('.entry').length,
    call: benchTime(() => renderList()),
    // A call with its layout takes some hundred milliseconds: fewer of them.
    layout: benchTime(() => {
      renderList();
      void list.offsetHeight;
    }, { samples: 9, calls: 2 }),
    replace: benchTime(() => { list.innerHTML = text; }),
    replaceWithoutIcons: benchTime(() => { list.innerHTML = withoutIcons; }),
  };
}

function benchRenderList(tasks = 1000) {
  const saved = session.mine;
  session.mine = benchTasks(tasks);
  state.tab = 'mine';
  const queries = { empty: benchQuery(''), 'one letter "a"': benchQuery('a') };
  $('search').value = '';
  session.mine = saved;
  renderList();
  return { tasks, engine: navigator.userAgent, queries };
}

// Inside the widget the figures leave through the benchmark's own platform operation, once the page has
// loaded and drawn itself.
if (window.__TRELLIS__) {
  window.addEventListener('load', () => requestAnimationFrame(() => setTimeout(() => {
    window.__TRELLIS__.core.invoke('plugin:bench|report', benchRenderList());
  })));
}
