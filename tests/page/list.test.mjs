// The task list: tabs and counters, the local filter, the pinned tab with the service's hits, and the items.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { callsOf, release, serve, startedUp, usePage } from './harness.mjs';

const open = usePage();
const ME = { id: 42, name: 'Eva Malá' };
const PINS_HINT = 'Žádné připnuté úkoly. Připni je v Kavrinově, nebo tady špendlíkem v Mých úkolech či přes hledání nahoře.';
const KATALOG = { id: 1, subject: 'Jarní katalog', projectName: 'Zahradnictví Lipová', due: null };
const FAKTURY = { id: 2, subject: 'Oprava exportu faktur', projectName: 'Autoservis', due: null };

async function openList({ tab = 'mine', tasks = [], pinned = [] } = {}) {
  const { page } = await open({ shell: {}, stored: JSON.stringify({ me: ME, tab, pinned, pinsSynced: true }) });
  await startedUp(page);
  await page.evaluate((t) => { $('login').hidden = true; session.mine = t; render(); }, tasks);
  return page;
}

function shown(page) {
  return page.evaluate(() => [...$('list').children].map((el) => (el.classList.contains('entry')
    ? Number(el.dataset.id) : `${el.className}: ${el.textContent}`)));
}

async function search(page, text) {
  await page.fill('#search', text);
}

describe('tabs and filter', () => {
  test('counters show nothing for zero; the active tab and the field\'s placeholder follow the tab', async () => {
    const page = await openList({ tasks: [KATALOG, FAKTURY] });
    const header = () => page.evaluate(() => ({
      mine: $('count-mine').textContent, pinned: $('count-pinned').textContent, placeholder: $('search').placeholder,
      active: [...document.querySelectorAll('.tab.active')].map((t) => t.dataset.tab),
    }));
    assert.deepEqual(await header(), { mine: '2', pinned: '', placeholder: 'Hledat v mých úkolech', active: ['mine'] });
    await page.click('.tab[data-tab="pinned"]');
    assert.deepEqual(await header(), { mine: '2', pinned: '', placeholder: 'Najít úkol k připnutí', active: ['pinned'] });
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('kw:v1')).tab), 'pinned');
  });

  const empty = [
    ['mine', [], [], '', ['empty: Žádné otevřené úkoly']],
    ['mine', [KATALOG], [], 'nic takového', ['empty: Nic nenalezeno']],
    ['pinned', [], [], '', [`empty: ${PINS_HINT}`]],
    ['pinned', [], [KATALOG], 'nic takového', ['empty: Nic nenalezeno']],
  ];
  for (const [tab, tasks, pinned, query, expected] of empty) {
    test(`tab ${tab}, ${tasks.length + pinned.length} tasks, query "${query}": ${expected}`, async () => {
      const page = await openList({ tab, tasks, pinned });
      await search(page, query);
      assert.deepEqual(await shown(page), expected);
    });
  }

  test('the query matches subject, a space and project name as one text, in any case', async () => {
    const page = await openList({ tasks: [KATALOG, FAKTURY] });
    for (const [query, ids] of [['KATALOG zahrad', [1]], ['  faktur  ', [2]], ['katalogzahrad', []], ['a', [1, 2]], ['', [1, 2]]]) {
      await search(page, query);
      const got = await shown(page);
      assert.deepEqual(got, ids.length ? ids : ['empty: Nic nenalezeno'], query);
    }
  });

  test('the list is replaced at once by one text per drawing', async () => {
    const page = await openList({ tasks: [KATALOG, FAKTURY] });
    const records = await page.evaluate(() => new Promise((resolve) => {
      const seen = [];
      const observer = new MutationObserver((list) => seen.push(...list));
      observer.observe($('list'), { childList: true, subtree: true, characterData: true, attributes: true });
      renderList();
      setTimeout(() => { observer.disconnect(); resolve(seen.map((r) => [r.type, r.target.id, r.removedNodes.length, r.addedNodes.length])); });
    }));
    assert.deepEqual(records, [['childList', 'list', 2, 2]]);
  });

  test('switching tabs empties the search and its hits, also for the same tab', async () => {
    const page = await openList({ tab: 'pinned' });
    await page.evaluate(() => { session.searchHits = [{ id: 9, subject: 'x', projectName: '', due: null }]; $('search').value = 'xx'; });
    await page.click('.tab[data-tab="pinned"]');
    assert.deepEqual(await page.evaluate(() => [$('search').value, session.searchHits.length]), ['', 0]);
  });
});

describe('pinned tab and the service search', () => {
  const HITS = [
    { id: 1, subject: 'Jarní katalog', projectName: 'Z', dueDate: null, resultType: 'issue', meta: { status: 'open' } },
    { id: 7, subject: 'Dovolená', projectName: 'Interní', dueDate: '2025-04-01', resultType: 'issue', meta: { status: 'open' } },
    { id: 8, subject: 'Uzavřená', projectName: 'Interní', resultType: 'issue', meta: { status: 'closed' } },
    { id: 9, subject: 'Projekt', projectName: '', resultType: 'project', meta: {} },
  ];

  test('hits that are not pinned follow the pins under their heading, whether or not they match locally', async () => {
    const page = await openList({ tab: 'pinned', pinned: [KATALOG, FAKTURY] });
    await serve(page, [['GET /search/fast.json', { value: { results: HITS } }]]);
    await search(page, 'katalog');
    assert.deepEqual(await shown(page), [1], 'the pins are filtered at once');
    await page.waitForFunction(() => document.querySelector('#list .section'));
    assert.deepEqual(await shown(page), [1, 'section: Další úkoly v Kavrinově', 7]);
    assert.deepEqual((await callsOf(page, 'api')).map((c) => c.args.path), ['/search/fast.json?q=katalog&limit=15']);
    assert.deepEqual(await page.evaluate(() => session.searchHits),
      [{ id: 1, subject: 'Jarní katalog', projectName: 'Z', due: null }, { id: 7, subject: 'Dovolená', projectName: 'Interní', due: '2025-04-01' }]);
  });

  test('a query of one character asks nothing and empties the hits; the pins are still filtered', async () => {
    const page = await openList({ tab: 'pinned', pinned: [KATALOG, FAKTURY] });
    await page.evaluate(() => { session.searchHits = [{ id: 7, subject: 'Dovolená', projectName: '', due: null }]; });
    await search(page, ' f ');
    await page.waitForFunction(() => session.searchHits.length === 0);
    assert.deepEqual(await shown(page), [2]);
    assert.deepEqual(await callsOf(page, 'api'), []);
  });

  test('typing in the tab "mine" never reaches the service', async () => {
    const page = await openList({ tasks: [KATALOG] });
    await search(page, 'katalog');
    assert.deepEqual(await shown(page), [1], 'the input was handled');
    assert.equal(await page.evaluate(() => session.searchTimer), null, 'no search is pending');
    assert.deepEqual(await callsOf(page, 'api'), []);
  });

  test('text typed in "mine" after a switch from the pinned tab within 300 ms never reaches the service', async () => {
    const { page } = await open({ shell: {}, stored: JSON.stringify({ me: ME, tab: 'pinned', pinned: [KATALOG], pinsSynced: true }),
      now: Date.parse('2025-03-05T09:00:00Z'), timers: true });
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === 'has_key'));
    await page.evaluate(() => { $('login').hidden = true; });
    await page.fill('#search', 'katalog');
    await page.clock.runFor(100);
    await page.click('.tab[data-tab="mine"]');
    await page.fill('#search', 'faktur');
    await page.clock.runFor(1000);
    assert.deepEqual(await callsOf(page, 'api'), []);

    await page.click('.tab[data-tab="pinned"]');
    await page.fill('#search', 'katalog');
    await page.clock.runFor(300);
    assert.deepEqual((await callsOf(page, 'api')).map((c) => c.args.path), ['/search/fast.json?q=katalog&limit=15'],
      'in the pinned tab the same typing does');
  });

  test('an answer that arrives after a newer search or a change of tab changes nothing; a failed search empties the hits',
    async () => {
      const page = await openList({ tab: 'pinned', pinned: [KATALOG] });
      await serve(page, [['GET /search/fast.json?q=star', { hold: 'old' }], ['GET /search/fast.json', { hold: 'new' }]]);
      const hits = () => page.evaluate(() => session.searchHits.map((h) => h.id));
      await page.evaluate(() => { window.__older = searchAll('stará'); searchAll('nová'); });
      await release(page, 'new', { value: { results: [HITS[1]] } });
      await page.waitForFunction(() => session.searchHits.length === 1);
      await release(page, 'old', { value: { results: [{ ...HITS[1], id: 70, subject: 'Pozdní' }] } });
      await page.evaluate(() => window.__older);
      assert.deepEqual(await hits(), [7]);

      await page.evaluate(() => { searchAll('další'); });
      await release(page, 'new', { error: 'HTTP 500: x' });
      await page.waitForFunction(() => session.searchHits.length === 0);

      await page.evaluate(() => { window.__older = searchAll('stará'); });
      await page.click('.tab[data-tab="mine"]');
      await release(page, 'old', { value: { results: [HITS[1]] } });
      await page.evaluate(() => window.__older);
      assert.deepEqual(await hits(), []);
    });

  test('a new text makes the answer still due for the older one stale, before its own search starts', async () => {
    const { page } = await open({ shell: {}, stored: JSON.stringify({ me: ME, tab: 'pinned', pinned: [KATALOG], pinsSynced: true }),
      now: Date.parse('2025-03-05T09:00:00Z'), timers: true });
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === 'has_key'));
    await page.evaluate(() => { $('login').hidden = true; });
    await serve(page, [['GET /search/fast.json', { hold: 'search' }]]);
    await page.fill('#search', 'dovol');
    await page.clock.runFor(300);
    await page.fill('#search', 'dovolená');
    const hit = { id: 7, subject: 'Dovolená', projectName: 'Interní', resultType: 'issue', meta: { status: 'open' } };
    await release(page, 'search', { value: { results: [hit] } });
    assert.deepEqual(await shown(page), ['empty: Nic nenalezeno'], 'the hits of "dovol" are not shown under "dovolená"');
    await page.clock.runFor(300);
    await release(page, 'search', { value: { results: [hit] } });
    await page.waitForFunction(() => document.querySelector('#list .section'));
    assert.deepEqual(await shown(page), ['section: Další úkoly v Kavrinově', 7]);
  });
});

describe('items', () => {
  test('an item\'s parts, its meta text and its running state', async () => {
    const page = await openList({ tab: 'pinned', pinned: [
      { ...KATALOG, closed: true, resolved: true, due: '2020-01-01' },
      { ...FAKTURY, resolved: true, projectName: '' },
    ] });
    await page.evaluate(() => { state.running = { id: 2, subject: 'x', projectName: '', start: Date.now() }; render(); });
    const items = await page.evaluate(() => [...document.querySelectorAll('#list .entry')].map((entry) => {
      const [play, info, pin, chev] = entry.querySelector('.item').children;
      return {
        current: entry.querySelector('.item').classList.contains('current'),
        play: [play.className, play.dataset.act, play.getAttribute('aria-label'), play.querySelector('rect') ? 'stop' : 'play'],
        info: [info.className, info.dataset.act, info.querySelector('.subj').textContent],
        meta: info.querySelector('.meta').innerHTML,
        pin: [pin.className, pin.dataset.act, pin.title, pin.getAttribute('aria-label')],
        chev: [chev.className, chev.dataset.act, chev.getAttribute('aria-label')],
      };
    }));
    assert.deepEqual(items, [{
      current: false,
      play: ['play', 'run', 'Spustit', 'play'],
      info: ['info', 'toggle', 'Jarní katalog'],
      meta: 'Zahradnictví Lipová · <span class="late">po termínu 1. 1.</span> · uzavřeno',
      pin: ['pin on', 'pin', 'Odepnout', 'Odepnout'],
      chev: ['chev', 'toggle', 'Rozbalit'],
    }, {
      current: true,
      play: ['play on', 'run', 'Zastavit', 'stop'],
      info: ['info', 'toggle', 'Oprava exportu faktur'],
      meta: 'vyřešeno',
      pin: ['pin on', 'pin', 'Odepnout', 'Odepnout'],
      chev: ['chev', 'toggle', 'Rozbalit'],
    }]);
  });

  test('texts from the service are shown as text', async () => {
    const hostile = { id: 5, subject: '<img src=x onerror="window.__hit=1">', projectName: '"><b>x</b>', due: null };
    const page = await openList({ tasks: [hostile] });
    assert.deepEqual(await page.evaluate(() => [
      document.querySelector('.subj').textContent, document.querySelector('.meta').textContent,
      document.querySelectorAll('#list img, #list b').length, window.__hit]), [hostile.subject, hostile.projectName, 0, undefined]);
  });

  test('the play button starts and stops the task; clicks without an action do nothing', async () => {
    const page = await openList({ tasks: [KATALOG] });
    await page.click('.entry .play');
    assert.equal(await page.evaluate(() => state.running.id), 1);
    await page.evaluate(() => {
      $('list').insertAdjacentHTML('beforeend', '<button id="stray" data-act="run">x</button>');
      document.querySelector('.entry .subj').removeAttribute('data-act');
      document.querySelector('.entry').insertAdjacentHTML('beforeend', '<span id="plain">text</span>');
    });
    await page.click('#stray');
    await page.click('#plain');
    assert.equal(await page.evaluate(() => state.running?.id), 1);
    await page.click('.entry .play');
    assert.equal(await page.evaluate(() => state.running), null);
  });
});
