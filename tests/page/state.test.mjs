// The stored page state: defaults, stored records of every shape, saving, the demo seed, and the small
// shared helpers esc and setStatus.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { STORE_KEY, storedText, usePage } from './harness.mjs';

const open = usePage();
const SHELL = { has_key: { value: true } };

const DEFAULTS = {
  me: null, tab: 'mine', pinned: [], running: null, last: null, queue: [], activityId: 5, askNote: false,
  theme: 'system', collapsed: false, expandedH: 480, pendingNote: null,
};

function pageState(page) {
  return page.evaluate(() => JSON.parse(JSON.stringify(state)));
}

describe('page state', () => {
  test('a first start takes every default, in stored order, and stores nothing until the first save', async () => {
    const { page } = await open({ shell: SHELL });
    const state = await pageState(page);
    assert.deepEqual(state, DEFAULTS);
    assert.deepEqual(Object.keys(state), Object.keys(DEFAULTS));
    assert.equal(await storedText(page), null);

    await page.evaluate(() => { state.tab = 'pinned'; save(); });
    assert.equal(await storedText(page), JSON.stringify({ ...DEFAULTS, tab: 'pinned' }));
  });

  const restored = [
    ['a partial record fills the rest with defaults', { tab: 'pinned', askNote: true },
      { ...DEFAULTS, tab: 'pinned', askNote: true }],
    ['stored lists and records replace the default whole',
      { me: { id: 7, name: 'Eva' }, pinned: [{ id: 1, subject: 'A', projectName: '' }], expandedH: 300 },
      { ...DEFAULTS, me: { id: 7, name: 'Eva' }, pinned: [{ id: 1, subject: 'A', projectName: '' }], expandedH: 300 }],
    ['a member without a default is kept after the defaulted ones', { pinsSynced: true, theme: 'dark' },
      { ...DEFAULTS, theme: 'dark', pinsSynced: true }],
    ['members of the wrong kind keep their defaults',
      { me: 'Eva', queue: {}, pinned: null, expandedH: '300', askNote: 1, running: [1], tab: 'pinned' },
      { ...DEFAULTS, tab: 'pinned' }],
  ];
  for (const [name, stored, expected] of restored) {
    test(name, async () => {
      const { page } = await open({ shell: SHELL, stored: JSON.stringify(stored) });
      const state = await pageState(page);
      assert.deepEqual(state, expected);
      assert.deepEqual(Object.keys(state), Object.keys(expected));
    });
  }

  test('a stored text that is not JSON or not a record gives the defaults', async () => {
    for (const stored of ['{"tab": "pinned"', 'undefined', '', 'null', 'false', '0', '[1,2]', '"text"', '42', 'true']) {
      const { page } = await open({ shell: SHELL, stored });
      assert.deepEqual(await pageState(page), DEFAULTS, `stored ${JSON.stringify(stored)}`);
    }
  });

  test('the next save replaces an unreadable stored text', async () => {
    const { page } = await open({ shell: SHELL, stored: '<<not json>>' });
    await page.evaluate(() => save());
    assert.equal(await storedText(page), JSON.stringify(DEFAULTS));
  });

  test('a failed save is silent and the next one writes every change since', async () => {
    const { page } = await open({ shell: SHELL });
    await page.evaluate(() => {
      const setItem = Storage.prototype.setItem;
      Storage.prototype.setItem = () => { throw new DOMException('full', 'QuotaExceededError'); };
      state.askNote = true;
      save();
      Storage.prototype.setItem = setItem;
      state.theme = 'light';
      save();
    });
    assert.deepEqual(JSON.parse(await storedText(page)), { ...DEFAULTS, askNote: true, theme: 'light' });
  });

  test('a stopwatch stored as running counts on from its stored start', async () => {
    const now = Date.parse('2025-03-05T10:00:00Z');
    const running = { id: 81811, subject: 'S', projectName: 'P', start: now - 3 * 3600e3 - 5e3 };
    const { page } = await open({ shell: SHELL, stored: JSON.stringify({ running }), now });
    assert.equal(await page.evaluate(() => fmtClock(elapsed())), '3:00:05');
  });
});

describe('demo seed', () => {
  test('outside the shell an empty storage is seeded: signed in with the demo pin', async () => {
    const { page } = await open();
    assert.equal(await page.evaluate(() => state.me.id), 3, 'the page started signed in');
    // The page's own start-up saves over the seed soon after; the seed itself is what an empty storage gets.
    const seed = JSON.parse(await page.evaluate((key) => {
      localStorage.removeItem(key);
      seedDemo();
      return localStorage.getItem(key);
    }, STORE_KEY));
    assert.deepEqual(Object.keys(seed), ['me', 'pinned']);
    assert.equal(seed.me.id, 3);
    assert.ok(seed.me.name.includes(' '), 'a full name');
    // The pin is the demo task 81811, as the demo service describes it.
    const { issues } = await page.evaluate(() => mockInvoke('api', { path: '/api/issues?scope=open' }));
    const { projects } = await page.evaluate(() => mockInvoke('api', { path: '/api/projects' }));
    const task = issues.find((t) => t.id === 81811);
    assert.deepEqual(seed.pinned, [{
      id: 81811, subject: task.subject, projectName: projects.find((p) => p.id === task.projectId).name,
    }]);
  });

  test('a stored record, even an unreadable one, is never replaced by the seed', async () => {
    for (const stored of ['{"theme":"light"}', 'oops']) {
      const { page } = await open({ stored });
      assert.equal(await storedText(page), stored);
      assert.equal(await page.evaluate(() => state.me), null);
    }
  });

  test('the seed is written once: a later change survives a reload', async () => {
    const { page } = await open();
    await page.evaluate(() => { state.askNote = true; save(); });
    await page.reload();
    assert.equal(await page.evaluate(() => state.askNote), true);
    assert.equal(await page.evaluate(() => state.me.id), 3);
  });

  test('inside the shell nothing is seeded', async () => {
    const { page } = await open({ shell: SHELL });
    assert.equal(await storedText(page), null);
  });
});

describe('shared helpers', () => {
  test('esc turns the five special characters into entities in one pass', async () => {
    const { page } = await open();
    const cases = [
      [null, ''],
      [undefined, ''],
      [81811, '81811'],
      [0, '0'],
      ['Tom & "Jerry" <b>\'s</b>', 'Tom &amp; &quot;Jerry&quot; &lt;b&gt;&#39;s&lt;/b&gt;'],
      ['&lt;', '&amp;lt;'],
      ['čeština', 'čeština'],
    ];
    const got = await page.evaluate((inputs) => inputs.map((v) => esc(v)), cases.map(([v]) => v));
    assert.deepEqual(got, cases.map(([, want]) => want));
  });

  test('setStatus shows one text as text, with the class err exactly for errors', async () => {
    const { page } = await open();
    const line = () => page.evaluate(() => {
      const el = $('status');
      return { text: el.textContent, err: el.classList.contains('err'), children: el.children.length };
    });
    await page.evaluate(() => setStatus('Uzavření selhalo: <b>HTTP 500</b>', true));
    assert.deepEqual(await line(), { text: 'Uzavření selhalo: <b>HTTP 500</b>', err: true, children: 0 });
    await page.evaluate(() => setStatus('Úkol uzavřen'));
    assert.deepEqual(await line(), { text: 'Úkol uzavřen', err: false, children: 0 });
    await page.evaluate(() => setStatus('Načítám…', true));
    await page.evaluate(() => setStatus());
    assert.deepEqual(await line(), { text: '', err: false, children: 0 });
  });
});
