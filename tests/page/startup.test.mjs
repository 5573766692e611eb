// The page's start-up: the sign-in decision, the collapsed state, timers live before the token check answers,
// and the refresh when the window gains the focus.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { callsOf, release, settle, usePage } from './harness.mjs';

const open = usePage();
const NOW = Date.parse('2025-03-05T09:00:00Z');
const ME = { id: 42, name: 'Eva Malá' };
// The service names the stored user as the owner of the token in the keyring.
const OWN_KEY = [['GET /api/users/current', { value: { user: { id: ME.id, fmtLong: ME.name } } }]];
const WINDOW = {
  'plugin:window|scale_factor': { value: 1 },
  'plugin:window|inner_size': { value: { width: 340, height: 480 } },
};

// Waits until the start-up has ended, on the sign-in panel or with its first refresh under way: after a load
// the page does not know whose token is stored, so that refresh first asks.
async function started(page) {
  await page.waitForFunction(() => !$('login').hidden ||
    window.__fake.calls.some((c) => c.args?.path === '/api/users/current'));
  await settle(page);
}

function commands(calls) {
  return calls.map((c) => (c.cmd === 'api' ? c.args.path.split('?')[0] : c.cmd));
}

describe('start-up', () => {
  const decisions = [
    ['no stored user, a token left behind', { has_key: { value: true } }, null, true],
    ['a stored user, no token', { has_key: { value: false } }, ME, true],
    ['a stored user, the token check rejected', { has_key: { error: 'Couldn\'t access platform secure storage' } }, ME, true],
    ['a stored user and a token', { has_key: { value: true } }, ME, false],
  ];
  for (const [name, shell, me, login] of decisions) {
    test(`${name}: ${login ? 'the sign-in panel, nothing loaded' : 'work types, then a refresh'}`, async () => {
      const { page } = await open({ shell: { ...shell, api: { value: {} } }, routes: OWN_KEY, stored: JSON.stringify({ me }), now: NOW });
      await started(page);
      assert.equal(await page.evaluate(() => !$('login').hidden), login);
      const loaded = commands(await callsOf(page)).filter((c) => c.startsWith('/'));
      assert.deepEqual(loaded, login ? [] : ['/api/enumerations', '/api/users/current', '/api/issues', '/time_entries.json']);
      assert.equal(await page.evaluate(() => refresh.at), login ? undefined : NOW);
    });
  }

  test('the first calls: the window theme, the tray title, the update check, then, with a stored user only, the token check', async () => {
    for (const me of [null, ME]) {
      const { page } = await open({ shell: { has_key: { value: false } }, stored: JSON.stringify({ me }), now: NOW });
      await started(page);
      assert.deepEqual(commands(await callsOf(page)),
        ['plugin:window|set_theme', 'set_tray_title', 'plugin:updater|check', ...(me ? ['has_key'] : [])]);
    }
  });

  test('controls and the clock work while the token check is still unanswered', async () => {
    const running = { id: 1, subject: 'Katalog', projectName: '', start: NOW - 65e3 };
    const { page } = await open({ shell: { has_key: { hold: 'key' } }, stored: JSON.stringify({ me: ME, running }), now: NOW });
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === 'has_key'));
    await page.click('.tab[data-tab="pinned"]');
    assert.equal(await page.evaluate(() => state.tab), 'pinned');
    await page.clock.setFixedTime(NOW + 5e3);
    await page.waitForFunction(() => document.querySelector('#running .clock').textContent === '0:01:10');
    await release(page, 'key', { value: false });
    await page.waitForFunction(() => !$('login').hidden);
  });

  // The token check may wait for as long as the user takes to answer the keyring's unlock prompt.
  test('while the token check waits: no sign-in panel, no status, no refresh by the timer or the focus', async () => {
    const { page } = await open({ shell: { has_key: { hold: 'key' }, api: { value: {} } },
      stored: JSON.stringify({ me: ME }), now: NOW, timers: true });
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === 'has_key'));
    await page.clock.runFor(10 * 60e3);
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    assert.deepEqual(await callsOf(page, 'api'), []);
    assert.deepEqual(await page.evaluate(() => [$('login').hidden, $('status').textContent]), [true, '']);
    await release(page, 'key', { value: true });
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.args?.path === '/api/users/current'));
  });

  test('a start overtaken by a sign-out and a new sign-in while the token check waits goes no further', async () => {
    const user = { id: 43, fmtLong: 'Jan Novák' };
    const { page } = await open({ shell: { has_key: { hold: 'key' }, api: { value: {} }, set_key: { value: { user } } },
      stored: JSON.stringify({ me: ME }), now: NOW });
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === 'has_key'));
    await page.evaluate(() => logout());
    await page.fill('#key', 'kvrn_jan');
    await page.click('#btn-login');
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.args?.path?.startsWith('/api/issues')));
    await settle(page);
    await page.evaluate(() => { window.__fake.calls.length = 0; });
    await release(page, 'key', { value: true });
    await settle(page);
    assert.deepEqual(await callsOf(page), [], 'no second load of work types, no second refresh');
    assert.equal(await page.evaluate(() => refresh.at), undefined);
  });

  test('collapsed inside the shell: drawn collapsed at once, the window shrunk only after the token check', async () => {
    const { page } = await open({ shell: { ...WINDOW, api: { value: {} }, has_key: { hold: 'key' } },
      stored: JSON.stringify({ me: ME, collapsed: true }), now: NOW });
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === 'has_key'));
    assert.equal(await page.evaluate(() => $('app').classList.contains('collapsed')), true);
    assert.deepEqual(await callsOf(page, 'plugin:window|set_size'), []);
    await release(page, 'key', { value: true });
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === 'plugin:window|set_size'));
    assert.deepEqual((await callsOf(page, 'plugin:window|set_size')).map((c) => c.args.size),
      [{ type: 'Logical', width: 340, height: 52 }]);
  });

  test('collapsed, then the sign-in panel: the window expands to its remembered height', async () => {
    const { page } = await open({ shell: { ...WINDOW, has_key: { value: false } },
      stored: JSON.stringify({ me: ME, collapsed: true, expandedH: 300 }), now: NOW });
    await started(page);
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === 'plugin:window|set_size'));
    assert.deepEqual((await callsOf(page, 'plugin:window|set_size')).map((c) => c.args.size),
      [{ type: 'Logical', width: 340, height: 300 }]);
    assert.equal(await page.evaluate(() => [state.collapsed, $('app').classList.contains('collapsed')].join()), 'false,false');
  });

  test('collapsed outside the shell: only the page is drawn collapsed', async () => {
    const { page } = await open({ stored: JSON.stringify({ me: ME, collapsed: true }), now: NOW });
    await page.waitForFunction(() => session.mine.length > 0);
    assert.equal(await page.evaluate(() => $('app').classList.contains('collapsed')), true);
  });
});

describe('focus', () => {
  async function focusAt(page, at) {
    await page.clock.setFixedTime(at);
    await page.evaluate(() => {
      window.__fake.calls.length = 0;
      window.dispatchEvent(new Event('focus'));
    });
    await settle(page);
    return page.evaluate(() => window.__fake.calls.some((c) => c.cmd === 'api'));
  }

  test('a refresh starts when the window gains the focus more than a minute after the last one', async () => {
    const { page } = await open({ shell: { has_key: { value: true }, api: { value: {} } }, stored: JSON.stringify({ me: ME }), now: NOW });
    await started(page);
    assert.equal(await focusAt(page, NOW + 60000), false);
    assert.equal(await focusAt(page, NOW + 60001), true);
    assert.equal(await page.evaluate(() => refresh.at), NOW + 60001);
    // Refreshes by the button do not move the mark.
    await page.evaluate(() => $('btn-refresh').click());
    assert.equal(await page.evaluate(() => refresh.at), NOW + 60001);
    assert.equal(await focusAt(page, NOW + 120002), true);
  });

  test('a focus after the clock was set back refreshes', async () => {
    const { page } = await open({ shell: { has_key: { value: true }, api: { value: {} } }, stored: JSON.stringify({ me: ME }), now: NOW });
    await started(page);
    assert.equal(await focusAt(page, NOW - 2 * 3600e3), true);
    assert.equal(await page.evaluate(() => refresh.at), NOW - 2 * 3600e3);
  });

  test('no token at start, then a timer refresh that succeeds (the keyring unlocked elsewhere): the panel closes', async () => {
    const { page } = await open({ shell: { has_key: { value: false } }, stored: JSON.stringify({ me: ME }), now: NOW, timers: true });
    await page.waitForFunction(() => !$('login').hidden);
    await page.evaluate(() => {
      window.__fake.respond = (cmd, args) => (args?.path?.startsWith('/api/issues?')
        ? { value: { issues: [{ id: 1, subject: 'Katalog', projectId: 10, statusId: 2 }], meta: { totalCount: 1 } } }
        : { value: { projects: [{ id: 10, name: 'Zahradnictví' }], meta: { totalHours: 1 }, me: {}, user: { id: 42 } } });
    });
    await page.clock.runFor(180000);
    await page.waitForFunction(() => $('count-mine').textContent === '1');
    assert.deepEqual(await page.evaluate(() => [$('login').hidden, $('list').textContent.includes('Katalog')]), [true, true]);
  });

  test('after a start on the sign-in panel the first focus refreshes', async () => {
    const { page } = await open({ shell: { has_key: { value: false }, api: { value: {} } }, stored: JSON.stringify({ me: ME }), now: NOW });
    await started(page);
    assert.equal(await page.evaluate(() => refresh.at), undefined);
    assert.equal(await focusAt(page, NOW + 1), true);
  });
});

describe('header buttons', () => {
  // What a person sees of the page and its window, and what the page keeps.
  function pageAndWindow(page) {
    return page.evaluate(() => ({
      visibility: document.visibilityState,
      app: [$('app').className, $('app').hidden, getComputedStyle($('app')).display, $('app').getBoundingClientRect().toJSON()],
      shown: [...$('app').children].filter((el) => el.checkVisibility()).map((el) => el.id || el.className),
      state: JSON.stringify(state),
    }));
  }

  test('hide asks the shell to hide the window; outside the shell it does nothing', async () => {
    const { page } = await open({ shell: {}, now: NOW });
    await started(page);
    await page.evaluate(() => { $('login').hidden = true; });
    await page.click('#btn-hide');
    assert.equal((await callsOf(page, 'plugin:window|hide')).length, 1);

    const demo = await open();
    await demo.page.waitForFunction(() => session.mine.length > 0);
    const before = await pageAndWindow(demo.page);
    await demo.page.click('#btn-hide');
    await settle(demo.page);
    assert.deepEqual(await pageAndWindow(demo.page), before);
  });
});
