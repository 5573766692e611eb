// Whose token the keyring holds: the page writes a user's time, pins and closes only with that user's own
// token, and becomes the page of whoever's token it finds there.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { release, settle, usePage } from './harness.mjs';

const open = usePage();
const NOW = Date.parse('2025-03-05T09:00:00Z');
const JANA = { id: 42, fmtLong: 'Jana Malá' };
const PETR = { id: 43, fmtLong: 'Petr Dvořák' };
const TIMEOUT = "Couldn't access platform secure storage: Timeout was reached";
const UNREACHABLE = 'Nelze se spojit s Kavrino (Connection refused)';

// Jana's waiting entry, her pin known only to the page, and the task she closes.
const HER_ENTRY = { issueId: 1, hours: 0.5, spentOn: '2025-03-05', activityId: 5, comments: '', subject: 'Katalog', userId: JANA.id };
const HER_PIN = { id: 2, subject: 'Jen na stránce', projectName: '' };
const HER_TASK = 3;

// A scripted native side over one keyring and the service. The keyring holds the token of `keyring.holder`
// (a user id, or null); a sign-in stores the token of the key's user ("kvrn_<id>"), or, with `failSignIn`,
// fails as a hung keyring does while its write lands later (`landLateWrite`). Every change (a written entry, a
// pin, a close) is recorded with the user whose token went with it. The token check waits until the
// test answers it (`release(page, 'key', ...)`), so that the keyring is in place before the page starts.
async function openWithKeyring(stored, keyring) {
  const { page } = await open({ shell: { has_key: { hold: 'key' } }, stored: JSON.stringify(stored), now: NOW });
  await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === 'has_key'));
  await page.evaluate(([users, setup]) => {
    const k = { holder: null, reachable: true, failSignIn: false, late: null, changes: [], ...setup };
    window.__keyring = k;
    const byId = new Map(users.map((u) => [u.id, u]));
    window.__fake.respond = (cmd, args) => {
      if (cmd === 'set_key') {
        const id = Number(args.key.replace('kvrn_', ''));
        if (k.failSignIn) {
          k.late = id;
          return { error: setup.signInError };
        }
        k.holder = id;
        return { value: { user: byId.get(id) } };
      }
      if (cmd === 'clear_key') {
        k.holder = null;
        return { value: null };
      }
      if (cmd !== 'api' && cmd !== 'gql') return undefined;
      if (!k.reachable) return { error: setup.unreachable };
      const user = byId.get(k.holder);
      if (!user) return { error: '401' };
      const change = cmd === 'gql' ? args.query.startsWith('mutation') && `pin ${args.variables.id}`
        : args.method !== 'GET' && `${args.method} ${args.path}${args.body?.timeEntry ? ` ${args.body.timeEntry.issueId}` : ''}`;
      if (change) {
        k.changes.push([change, user.id]);
        return { value: {} };
      }
      if (cmd === 'gql') return { value: { me: { preferences: { pinnedTasks: [] } } } };
      return { value: serviceReply(args.path, user) };
    };
    // Each user has one task of their own (the user's id times ten); the service knows nothing else.
    function serviceReply(path, user) {
      if (path === '/api/users/current') return { user };
      if (path.startsWith('/api/issues?')) {
        const mine = path.includes(`assigned_to_id=${user.id}&`) ? [{ id: user.id * 10, subject: `Úkol ${user.fmtLong}`, projectId: 1, statusId: 2 }] : [];
        return { issues: mine, meta: { totalCount: mine.length } };
      }
      if (path.startsWith('/api/enumerations')) return { timeEntryActivities: [{ id: 5, name: 'Fakturovaný', isDefault: true }], issueStatuses: [] };
      if (path.startsWith('/api/issues/')) return { issue: { subject: 'Úkol', projectId: 1, statusId: 2, meta: { status: 'open' } } };
      return { projects: [{ id: 1, name: 'Projekt' }], meta: { totalHours: 0 } };
    }
  }, [[JANA, PETR], { signInError: TIMEOUT, unreachable: UNREACHABLE, ...keyring }]);
  return page;
}

function seen(page) {
  return page.evaluate(() => ({
    me: state.me?.id ?? null, mine: session.mine.map((t) => t.id), queue: state.queue.map((e) => [e.issueId, e.userId]),
    changes: window.__keyring.changes,
  }));
}

function loginPanel(page) {
  return page.evaluate(() => ({ shown: !$('login').hidden, key: $('key').value, err: $('login-err').textContent }));
}

// Waits until no refresh or change is under way any more: the status line has its last word.
async function quiet(page) {
  await page.waitForFunction(() => $('status').textContent !== 'Načítám…');
  await settle(page);
}

const HER_PAGE = { me: { id: JANA.id, name: JANA.fmtLong }, queue: [HER_ENTRY], pinned: [HER_PIN] };

describe('whose token the keyring holds', () => {
  // What she does at the start, before the page has learnt whose token is stored.
  const AT_START = [
    ['the start alone (her entry waits, her page-only pin is to be uploaded)', () => {}],
    ['she closes a task', (page) => page.evaluate((id) => { closeTask(id); closeTask(id); }, HER_TASK)],
    ['she unpins', (page) => page.evaluate((id) => { togglePin(id); }, HER_PIN.id)],
  ];
  for (const [name, act] of AT_START) {
    test(`another user's token at the start, ${name}: nothing of hers goes out with it, and the page is his`, async () => {
      const page = await openWithKeyring(HER_PAGE, { holder: PETR.id });
      await act(page);
      await release(page, 'key', { value: true });
      await page.waitForFunction(() => state.me?.id === 43 && session.mine.length === 1);
      await quiet(page);
      assert.deepEqual(await seen(page), { me: PETR.id, mine: [430], queue: [[1, JANA.id]], changes: [] });
      assert.deepEqual(await page.evaluate(() => state.pinned), []);
    });
  }

  test('her own token at the start: her entry is written once and her pin uploaded, after the question', async () => {
    const page = await openWithKeyring(HER_PAGE, { holder: JANA.id });
    await release(page, 'key', { value: true });
    await page.waitForFunction(() => state.queue.length === 0);
    await quiet(page);
    assert.deepEqual(await seen(page),
      { me: JANA.id, mine: [420], queue: [], changes: [['pin Task:2', JANA.id], ['POST /time_entries.json 1', JANA.id]] });
    const asked = await page.evaluate(() => window.__fake.calls.filter((c) => c.cmd === 'api').map((c) => c.args.path.split('?')[0]));
    assert.deepEqual(asked.slice(1, 3), ['/api/users/current', '/api/issues'], 'the refresh asks first whose token it is');
  });

  test('an unreachable service at the start: nothing is written, the entry waits, then goes once the owner is hers', async () => {
    const running = { id: 9, subject: 'Běží', projectName: '', start: NOW - 1800e3 };
    const page = await openWithKeyring({ ...HER_PAGE, running, pinsSynced: true }, { holder: JANA.id, reachable: false });
    await release(page, 'key', { value: true });
    await quiet(page);
    await page.evaluate(() => stop());
    await settle(page);
    assert.equal(await page.evaluate(() => $('status').textContent), UNREACHABLE);
    assert.deepEqual(await seen(page), { me: JANA.id, mine: [], queue: [[1, JANA.id], [9, JANA.id]], changes: [] });

    await page.evaluate(() => { window.__keyring.reachable = true; });
    await page.click('#btn-refresh');
    await page.waitForFunction(() => state.queue.length === 0);
    assert.deepEqual((await seen(page)).changes,
      [['POST /time_entries.json 1', JANA.id], ['POST /time_entries.json 9', JANA.id]]);
  });

  test("a sign-in reported as failed whose token lands later: her entry waits, and the page is his", async () => {
    const page = await openWithKeyring(HER_PAGE, { holder: JANA.id, failSignIn: true });
    // The start's token read got no answer from the keyring: the sign-in panel.
    await release(page, 'key', { value: false });
    await page.waitForFunction(() => !$('login').hidden);
    await page.fill('#key', 'kvrn_43');
    await page.click('#btn-login');
    await page.waitForFunction(() => $('login-err').textContent !== '');
    await page.evaluate(() => { window.__keyring.holder = window.__keyring.late; });
    await page.click('#btn-refresh');
    await page.waitForFunction(() => state.me?.id === 43 && session.mine.length === 1);
    await quiet(page);
    assert.deepEqual(await seen(page), { me: PETR.id, mine: [430], queue: [[1, JANA.id]], changes: [] });
    assert.deepEqual(await loginPanel(page), { shown: true, key: 'kvrn_43', err: TIMEOUT }, 'his typed key stays');

    // Her own sign-in later writes her entry with her token.
    await page.evaluate(() => { window.__keyring.failSignIn = false; logout(); });
    await page.fill('#key', 'kvrn_42');
    await page.click('#btn-login');
    await page.waitForFunction(() => state.queue.length === 0);
    assert.deepEqual((await seen(page)).changes, [['POST /time_entries.json 1', JANA.id]]);
  });

  test("her pin and close made while another user's sign-in runs never go out with his token", async () => {
    const page = await openWithKeyring({ ...HER_PAGE, queue: [], pinsSynced: true }, { holder: JANA.id });
    await release(page, 'key', { value: true });
    await page.waitForFunction(() => session.mine.length === 1);
    await quiet(page);
    await page.evaluate(() => {
      const respond = window.__fake.respond;
      window.__fake.respond = (cmd, args) => (cmd === 'set_key' ? { hold: 'sign-in' } : respond(cmd, args));
      showLogin();
    });
    await page.fill('#key', 'kvrn_43');
    await page.click('#btn-login');
    await page.evaluate(() => { closeTask(420); closeTask(420); togglePin(420); });
    await settle(page);
    await page.evaluate(() => { window.__keyring.holder = 43; });
    await release(page, 'sign-in', { value: { user: PETR } });
    await page.waitForFunction(() => state.me?.id === 43 && session.mine.length === 1);
    await quiet(page);
    assert.deepEqual((await seen(page)).changes, []);
  });

  test('an answer about the owner asked for before a sign-in counts for nothing', async () => {
    const page = await openWithKeyring({ ...HER_PAGE, queue: [], pinsSynced: true }, { holder: JANA.id, failSignIn: true });
    // The start's question is answered only after a sign-in that failed, whose token then landed.
    await page.evaluate(() => {
      const respond = window.__fake.respond;
      window.__fake.respond = (cmd, args) => (args?.path === '/api/users/current' ? { hold: 'owner' } : respond(cmd, args));
    });
    await release(page, 'key', { value: true });
    await page.waitForFunction(() => window.__fake.held.owner?.length === 1);
    await page.evaluate(() => showLogin());
    await page.fill('#key', 'kvrn_43');
    await page.click('#btn-login');
    await page.waitForFunction(() => $('login-err').textContent !== '');
    await page.evaluate(() => { window.__keyring.holder = 43; });
    await release(page, 'owner', { value: { user: JANA } });
    await page.waitForFunction(() => window.__fake.held.owner?.length === 1);
    await release(page, 'owner', { value: { user: PETR } });
    await page.waitForFunction(() => state.me?.id === 43);
    await page.evaluate(() => enqueue({ issueId: 5, hours: 1, spentOn: isoDay(), activityId: 5, comments: '', subject: 'x', userId: 42 }));
    await quiet(page);
    assert.deepEqual((await seen(page)).changes, [], 'her entry never goes out with his token');
  });
});
