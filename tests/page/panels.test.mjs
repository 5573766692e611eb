// Sign-in, settings and sign-out.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { callsOf, release, serve, settle, startedUp, usePage } from './harness.mjs';

const open = usePage();
const NOW = Date.parse('2025-03-05T09:00:00Z');
const ME = { id: 42, name: 'Eva Malá' };
const USER = { user: { id: 42, fmtLong: 'Eva Malá', firstname: 'Eva', lastname: 'Malá' } };

async function openSignedOut(stored = {}) {
  const { page } = await open({ shell: { api: { value: {} } }, stored: JSON.stringify(stored), now: NOW });
  await startedUp(page);
  return page;
}

function loginPanel(page) {
  return page.evaluate(() => ({ shown: !$('login').hidden, key: $('key').value, err: $('login-err').textContent,
    disabled: $('btn-login').disabled }));
}

describe('sign-in', () => {
  test('the key goes out exactly as typed; the user is stored; work types load before the refresh', async () => {
    for (const [user, name] of [[USER.user, 'Eva Malá'], [{ id: 7, fmtLong: '', firstname: 'Jan', lastname: 'Novák' }, 'Jan Novák']]) {
      const page = await openSignedOut();
      await serve(page, [['set_key', { value: { user } }], ['GET', { value: {} }], ['gql', { value: { me: {} } }]]);
      await page.fill('#key', '  kvrn_abc  ');
      await page.press('#key', 'Enter');
      await page.waitForFunction(() => $('login').hidden);
      await settle(page);
      assert.deepEqual((await callsOf(page, 'set_key')).map((c) => c.args), [{ key: '  kvrn_abc  ' }]);
      assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('kw:v1')).me), { id: user.id, name });
      assert.deepEqual(await loginPanel(page), { shown: false, key: '', err: '', disabled: false });
      const paths = (await callsOf(page, 'api')).map((c) => c.args.path.split('?')[0]);
      assert.deepEqual(paths.slice(0, 2), ['/api/enumerations', '/api/issues']);
    }
  });

  test('a refused key: its text under the field, the key kept, nothing stored; the button is disabled meanwhile', async () => {
    const page = await openSignedOut();
    await serve(page, [['set_key', { hold: 'key' }]]);
    await page.fill('#key', 'kvrn_wrong');
    await page.click('#btn-login');
    assert.equal((await loginPanel(page)).disabled, true);
    await release(page, 'key', { error: 'Klic nefunguje. Zkontroluj ho v Kavrino.' });
    await page.waitForFunction(() => !$('btn-login').disabled);
    assert.deepEqual(await loginPanel(page),
      { shown: true, key: 'kvrn_wrong', err: 'Klic nefunguje. Zkontroluj ho v Kavrino.', disabled: false });
    assert.equal(await page.evaluate(() => [state.me, $('status').textContent].join()), ',');
  });

  test('Enter pressed again while a sign-in runs starts no second one', async () => {
    const page = await openSignedOut();
    await serve(page, [['set_key', { hold: 'key' }], ['GET', { value: {} }], ['gql', { value: { me: {} } }]]);
    await page.fill('#key', 'kvrn_abc');
    for (let i = 0; i < 3; i += 1) await page.press('#key', 'Enter');
    await release(page, 'key', { value: USER });
    await page.waitForFunction(() => $('login').hidden);
    await settle(page);
    assert.equal((await callsOf(page, 'set_key')).length, 1);
    const paths = (await callsOf(page, 'api')).map((c) => c.args.path.split('?')[0]);
    assert.deepEqual(paths.filter((p) => p === '/api/enumerations' || p === '/api/issues'), ['/api/enumerations', '/api/issues']);
  });

  test('a reply without a user fails under the field and leaves the stored user', async () => {
    const page = await openSignedOut({ me: ME });
    await serve(page, [['set_key', { value: { id: 1 } }]]);
    await page.click('#btn-login');
    await page.waitForFunction(() => $('login-err').textContent !== '');
    assert.deepEqual(await page.evaluate(() => state.me), ME);
    assert.equal((await loginPanel(page)).shown, true);
  });
});

describe('the sign-in panel and a refresh that succeeds', () => {
  // A service that answers every request of a refresh for her, with two work types.
  const HER_SERVICE = [
    ['GET /api/users/current', { value: USER }],
    ['GET /api/enumerations', { value: { timeEntryActivities: [{ id: 5, name: 'Fakturovaný', isDefault: true },
      { id: 10, name: 'Interní' }], issueStatuses: [] } }],
    ['GET', { value: { issues: [], projects: [], meta: { totalHours: 0 } } }],
    ['gql', { value: { me: { preferences: { pinnedTasks: [] } } } }],
  ];

  // Each case leaves the panel in use, then refreshes; the panel must still show what the user is doing.
  const IN_USE = [
    ['a sign-in that then fails', async (page) => {
      await serve(page, [['set_key', { hold: 'key' }], ...HER_SERVICE]);
      await page.fill('#key', 'kvrn_petr');
      await page.click('#btn-login');
      await page.click('#btn-refresh');
      await release(page, 'key', { error: "Couldn't access platform secure storage: Timeout was reached" });
    }, { key: 'kvrn_petr', err: "Couldn't access platform secure storage: Timeout was reached" }],
    ['a key typed and not yet sent', async (page) => {
      await serve(page, HER_SERVICE);
      await page.fill('#key', 'kvrn_napůl');
      await page.click('#btn-refresh');
    }, { key: 'kvrn_napůl', err: '' }],
  ];
  for (const [name, use, kept] of IN_USE) {
    test(`over ${name}, the panel stays as the user left it`, async () => {
      const { page } = await open({ shell: { has_key: { value: false } }, stored: JSON.stringify({ me: ME }), now: NOW });
      await startedUp(page);
      await use(page);
      await page.waitForFunction(() => window.__fake.calls.some((c) => c.args?.path?.startsWith('/time_entries.json')));
      await page.waitForFunction(() => $('status').textContent === '' && !$('btn-login').disabled);
      await settle(page);
      assert.deepEqual(await loginPanel(page), { shown: true, disabled: false, ...kept });
    });
  }

  test('closed by the refresh after a start without a token: the settings offer the work types, the window stays expanded',
    async () => {
      const { page } = await open({ shell: { has_key: { value: false } }, stored: JSON.stringify({ me: ME, collapsed: true }), now: NOW });
      await startedUp(page);
      await serve(page, HER_SERVICE);
      await page.click('#btn-refresh');
      await page.waitForFunction(() => $('login').hidden);
      await page.click('#btn-settings');
      assert.deepEqual(await page.evaluate(() => [...$('activity').options].map((o) => o.textContent)), ['Fakturovaný', 'Interní']);
      assert.equal(await page.evaluate(() => state.collapsed), false);
    });
});

describe('settings', () => {
  async function openSettingsOn(page) {
    await page.evaluate(() => { $('login').hidden = true; });
    await page.click('#btn-settings');
    return page.evaluate(() => ({
      options: [...$('activity').options].map((o) => [o.value, o.textContent, o.selected]),
      askNote: $('ask-note').checked, theme: $('theme').value, who: $('who').textContent,
    }));
  }

  test('the panel shows the work types, the prompt, the theme, the user and the version', async () => {
    const { page } = await open({ shell: { 'plugin:app|version': { value: '0.1.0' } },
      stored: JSON.stringify({ me: ME, activityId: 10, askNote: true, theme: 'light' }), now: NOW });
    await startedUp(page);
    await page.evaluate(() => { activities = [{ id: 5, name: 'Fakturovaný' }, { id: 10, name: '<Interní & "jiné">' }]; });
    assert.deepEqual(await openSettingsOn(page), {
      options: [['5', 'Fakturovaný', false], ['10', '<Interní & "jiné">', true]],
      askNote: true, theme: 'light', who: 'Přihlášen: Eva Malá',
    });
    await page.waitForFunction(() => $('version').textContent === 'Verze 0.1.0');
  });

  test('"Hotovo" takes the work type, the prompt and the theme; without work types the old one stays', async () => {
    const page = await openSignedOut({ me: ME, activityId: 10 });
    await openSettingsOn(page);
    await page.check('#ask-note');
    await page.selectOption('#theme', 'dark');
    await page.click('#btn-settings-close');
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('kw:v1')));
    assert.deepEqual([stored.activityId, stored.askNote, stored.theme], [10, true, 'dark']);
    assert.equal(await page.evaluate(() => $('settings').hidden), true);

    await page.evaluate(() => { activities = [{ id: 5, name: 'A' }, { id: 11, name: 'B' }]; });
    await openSettingsOn(page);
    await page.selectOption('#activity', '11');
    await page.uncheck('#ask-note');
    assert.equal(await page.evaluate(() => state.activityId), 10, 'nothing counts before "Hotovo"');
    await page.click('#btn-settings-close');
    assert.deepEqual(await page.evaluate(() => [state.activityId, state.askNote]), [11, false]);
  });

  test('a chosen theme counts at once, also when the panel is left by a sign-in prompt', async () => {
    const page = await openSignedOut({ me: ME, theme: 'dark' });
    await openSettingsOn(page);
    await page.selectOption('#theme', 'light');
    assert.deepEqual(await page.evaluate(() => [document.documentElement.dataset.theme,
      JSON.parse(localStorage.getItem('kw:v1')).theme]), ['light', 'light']);
    await page.evaluate(() => showLogin());
    assert.deepEqual(await page.evaluate(() => [state.theme, $('settings').hidden]), ['light', true]);
  });

  test('settings opened from the sign-in panel return to it with "Hotovo"', async () => {
    const page = await openSignedOut();
    await page.click('#btn-settings');
    await page.click('#btn-settings-close');
    assert.equal((await loginPanel(page)).shown, true);
  });
});

describe('sign-out', () => {
  test('a running run is stopped first, the token removed, the user forgotten, the queue kept', async () => {
    const queued = { issueId: 9, hours: 1, spentOn: '2025-03-04', activityId: 5, comments: '', subject: 'Dřívější' };
    const running = { id: 1, subject: 'Katalog', projectName: 'P', start: NOW - 60e3 };
    const page = await openSignedOut({ me: ME, running, queue: [queued], askNote: true, pinned: [{ id: 3, subject: 'x', projectName: '' }],
      theme: 'light', pinsSynced: true });
    await serve(page, [['POST', { error: '401' }]]);
    await page.evaluate(() => { $('login').hidden = true; session.mine = [{ id: 1, subject: 'Katalog', projectName: 'P', due: null }]; });
    await page.click('#btn-settings');
    await page.click('#btn-logout');
    await page.waitForFunction(() => !$('login').hidden);
    assert.deepEqual(await page.evaluate(() => [!$('note').hidden, !$('login').hidden, $('settings').hidden]), [true, true, true],
      'the note panel shows above the sign-in panel');
    assert.equal((await callsOf(page, 'clear_key')).length, 1);
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('kw:v1')));
    assert.deepEqual([stored.me, stored.running, stored.last, stored.pinned, stored.theme, stored.pinsSynced, stored.queue],
      [null, null, null, [], 'light', true, [{ ...queued, userId: ME.id }]], 'an entry stored without its user is the stored user\'s');
    assert.equal(await page.evaluate(() => session.mine.length), 0);

    await page.click('#btn-note-save');
    await page.waitForFunction(() => $('status').textContent.startsWith('Čeká'));
    assert.deepEqual(await page.evaluate(() => [$('status').textContent, state.queue.map((e) => e.issueId)]),
      ['Čeká na zápis: 2', [9, 1]]);
  });

  test('a failed token removal signs out all the same', async () => {
    const page = await openSignedOut({ me: ME });
    await serve(page, [['clear_key', { error: 'Couldn\'t access platform secure storage' }]]);
    await page.evaluate(() => logout());
    assert.equal(await page.evaluate(() => state.me), null);
  });
});

// A session is all the page does and shows for one signed-in user: at its end every value of it goes, and
// nothing it started sends, shows or stores anything more, whenever its answers come.
describe('the end of a session', () => {
  const TASK = { id: 1, subject: 'Katalog', projectName: 'Zahradnictví', due: null };
  const OTHER = { id: 43, fmtLong: 'Jan Novák' };
  // The second user's service: one task, and a pin of the task that the first user worked on.
  const OTHER_SERVICE = [
    ['set_key', { value: { user: OTHER } }],
    ['GET /api/enumerations', { value: {} }],
    ['GET /api/issues?scope=open&assigned_to_id=43&',
      { value: { issues: [{ id: 50, subject: 'Janův úkol', projectId: 30, statusId: 2 }], meta: { totalCount: 1 } } }],
    ['GET /api/projects', { value: { projects: [{ id: 30, name: 'Janův projekt' }] } }],
    ['gql {', { value: { me: { preferences: { pinnedTasks: [TASK.id] } } } }],
    ['GET /api/issues/1?', { value: { issue: { id: 1, subject: 'Katalog', projectId: 30, statusId: 2, meta: { status: 'open' } } } }],
    ['GET /time_entries.json?users[]=43&', { value: { meta: { totalHours: 1 } } }],
    ['POST', { value: {} }],
  ];

  // The first user's service: the task, and 1.5 hours logged today.
  const FIRST_SERVICE = [
    ['GET /api/users/current', { value: USER }],
    ['GET /api/issues?scope=open&assigned_to_id=42&',
      { value: { issues: [{ id: 1, subject: 'Katalog', projectId: 10, statusId: 2 }], meta: { totalCount: 1 } } }],
    ['GET /api/projects', { value: { projects: [{ id: 10, name: 'Zahradnictví' }] } }],
    ['gql {', { value: { me: { preferences: { pinnedTasks: [] } } } }],
    ['GET /time_entries.json?users[]=42&', { value: { meta: { totalHours: 1.5 } } }],
  ];

  // Signed in with what `stored` holds; `refreshed` loads the first user's service before the test goes on.
  async function openSignedIn(stored = {}, { refreshed = true } = {}) {
    const { page } = await open({ shell: { has_key: { value: true } },
      stored: JSON.stringify({ me: ME, pinsSynced: true, ...stored }), now: NOW });
    await startedUp(page);
    await settle(page);
    if (!refreshed) return page;
    await serve(page, FIRST_SERVICE);
    await page.click('#btn-refresh');
    await page.waitForFunction(() => $('count-mine').textContent === '1' && $('status').textContent === '');
    return page;
  }

  async function signIn(page, routes = OTHER_SERVICE) {
    await serve(page, routes);
    await page.fill('#key', 'kvrn_jan');
    await page.press('#key', 'Enter');
    await page.waitForFunction(() => $('login').hidden && $('count-mine').textContent === '1');
    await settle(page);
  }

  const MOMENTS = [
    ['sign-out', (page) => page.evaluate(() => logout())],
    ["a second user's sign-in", async (page) => {
      await page.evaluate(() => logout());
      await signIn(page);
    }],
  ];

  // Each path starts a request of the first user's session and waits until the request is held.
  const PATHS = [
    ['a search', [['GET /search/fast.json', { hold: 'late' }]], async (page) => {
      await page.click('.tab[data-tab="pinned"]');
      await page.fill('#search', 'katalog');
    }, { value: { results: [{ id: 99, subject: 'Cizí', projectName: '', resultType: 'issue', meta: { status: 'open' } }] } }],
    ["a task's detail", [['GET /api/issues/1?', { hold: 'late' }]], (page) => page.evaluate(() => { toggleDetail(1); }),
      { value: { issue: { id: 1, subject: 'Katalog', description: 'Popis první uživatelky', statusId: 2 } } }],
    ['closing a task', [['PUT /issues/1.json', { hold: 'late' }]], (page) => page.evaluate(() => { closeTask(1); closeTask(1); }),
      { value: null }],
    ['a time entry', [['POST', { hold: 'late' }]], (page) => page.evaluate(() => enqueue({ issueId: 1, hours: 1.5,
      spentOn: isoDay(), activityId: 5, comments: '', subject: 'Katalog', userId: 42 })), { value: {} }],
    ['a "401"', [['GET /api/issues?', { hold: 'late' }]], (page) => page.evaluate(() => { refresh(); }), { error: '401' }],
  ];

  function seen(page) {
    return page.evaluate(() => ({
      status: $('status').textContent, list: $('list').innerHTML, today: $('today').textContent,
      search: $('search').value, login: $('login').hidden,
      stored: { ...JSON.parse(localStorage.getItem('kw:v1')), queue: undefined },
    }));
  }

  for (const [path, routes, begin, answer] of PATHS) {
    for (const [moment, end] of MOMENTS) {
      test(`${path} answered after ${moment}: nothing sent, shown or stored`, async () => {
        const page = await openSignedIn();
        await serve(page, routes);
        await begin(page);
        await page.waitForFunction(() => window.__fake.held.late?.length > 0);
        await end(page);
        const before = await seen(page);
        await page.evaluate(() => { window.__fake.calls.length = 0; });
        await release(page, 'late', answer);
        await settle(page);
        assert.deepEqual(await callsOf(page), []);
        assert.deepEqual(await seen(page), before);
        assert.deepEqual(await page.evaluate(() => state.queue), [], 'an accepted entry leaves the queue all the same');
      });
    }
  }

  test('nothing of the first session shows in the next: no description from memory, no armed close, no search, no total',
    async () => {
      const page = await openSignedIn();
      await serve(page, [['GET /api/issues/1?', { value: { issue: { id: 1, description: '<p>Popis první</p>', statusId: 2 } } }]]);
      await page.evaluate(() => toggleDetail(1));
      await page.click('#list [data-act="close"]');
      await page.click('.tab[data-tab="pinned"]');
      await page.fill('#search', 'katalog');
      await page.evaluate(() => logout());
      const failedTotal = OTHER_SERVICE.map(([prefix, reply]) => [prefix, prefix.startsWith('GET /time_entries') ? { error: 'HTTP 500: x' } : reply]);
      await signIn(page, failedTotal);
      await new Promise((resolve) => { setTimeout(resolve, 400); });
      assert.deepEqual((await callsOf(page, 'api')).filter((c) => c.args.path.startsWith('/search')), [], 'the pending search never ran');
      assert.deepEqual(await page.evaluate(() => [$('search').value, $('today').textContent]), ['', 'Dnes 0:00 h']);

      await page.evaluate(() => { window.__fake.calls.length = 0; toggleDetail(1); });
      await page.waitForFunction(() => document.querySelector('#list .entry.open .detail-btns'));
      assert.deepEqual((await callsOf(page, 'api')).map((c) => c.args.path), ['/api/issues/1?without_journals=1']);
      assert.equal(await page.evaluate(() => document.querySelector('#list [data-act="close"]').textContent), 'Uzavřít');
    });

  test('nothing of the leaving user is refreshed while the token is being removed', async () => {
    const page = await openSignedIn();
    await serve(page, [['clear_key', { hold: 'clear' }]]);
    await page.evaluate(() => { logout(); });
    await page.evaluate(() => { window.__fake.calls.length = 0; });
    await page.click('#btn-refresh');
    await page.evaluate(() => { refresh.at = 0; window.dispatchEvent(new Event('focus')); });
    assert.deepEqual(await callsOf(page, 'api'), []);
    assert.deepEqual(await page.evaluate(() => [$('login').hidden, $('status').textContent]), [false, '']);

    await serve(page, [['clear_key', { hold: 'clear' }], ...OTHER_SERVICE]);
    await page.fill('#key', 'kvrn_jan');
    await page.press('#key', 'Enter');
    await release(page, 'clear', { value: null });
    await page.waitForFunction(() => $('login').hidden && $('count-mine').textContent === '1');
    assert.equal(await page.evaluate(() => state.me.id), OTHER.id, 'a sign-in made meanwhile stays');
  });

  test('another user signing in on the "401" panel: the running run is the first user\'s entry, their page-only pins go',
    async () => {
      const running = { id: TASK.id, subject: TASK.subject, projectName: TASK.projectName, start: NOW - 1800e3 };
      const page = await openSignedIn({ running, pinsSynced: false, pinned: [{ id: 5, subject: 'Jen tady', projectName: '' }] },
        { refreshed: false });
      await page.evaluate(() => showLogin());
      await signIn(page);
      const writes = (await callsOf(page, 'api')).filter((c) => c.args.method === 'POST');
      assert.deepEqual(writes, [], 'not written with the second user\'s token');
      assert.deepEqual((await callsOf(page, 'gql')).filter((c) => c.args.query.startsWith('mutation')), []);
      assert.deepEqual(await page.evaluate(() => ({ running: state.running, queue: state.queue, pinned: state.pinned.map((p) => p.id) })), {
        running: null, pinned: [TASK.id],
        queue: [{ issueId: 1, hours: 0.5, spentOn: '2025-03-05', activityId: 5, comments: '', subject: 'Katalog', userId: 42 }],
      });
    });

  test('the same user signing in again on the "401" panel keeps the session and its work', async () => {
    const page = await openSignedIn();
    await serve(page, [['GET /api/issues/1?', { hold: 'detail' }], ['set_key', { value: USER }],
      ['GET /api/enumerations', { value: {} }], ...FIRST_SERVICE]);
    await page.evaluate(() => { toggleDetail(1); showLogin(); });
    await page.fill('#key', 'kvrn_eva');
    await page.press('#key', 'Enter');
    await page.waitForFunction(() => $('login').hidden && !$('btn-login').disabled);
    await release(page, 'detail', { value: { issue: { id: 1, description: '<p>Popis</p>', statusId: 2 } } });
    await page.waitForFunction(() => document.querySelector('#list .desc')?.textContent === 'Popis');
  });

  test('a sign-out while a sign-in waits for its key check: signed out, the token removed after it is stored', async () => {
    const page = await openSignedIn();
    await serve(page, [['set_key', { hold: 'key' }]]);
    await page.evaluate(() => showLogin());
    await page.fill('#key', 'kvrn_jan');
    await page.press('#key', 'Enter');
    await page.evaluate(() => logout());
    assert.equal((await loginPanel(page)).disabled, false, 'the overtaken sign-in keeps nothing disabled');
    await release(page, 'key', { value: { user: OTHER } });
    await page.waitForFunction(() => window.__fake.calls.filter((c) => c.cmd === 'clear_key').length === 2);
    await settle(page);
    assert.deepEqual((await callsOf(page)).map((c) => c.cmd).filter((c) => c.endsWith('_key')),
      ['set_key', 'clear_key', 'clear_key'], 'the removal is sent again once the write is done');
    assert.deepEqual(await page.evaluate(() => [state.me, $('login').hidden]), [null, false]);
  });
});
