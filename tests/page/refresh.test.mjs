// The refresh of tasks, pins and today's hours, and the loading of work types.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { callsOf, knowOwnKey, release, serve, settle, startedUp, usePage } from './harness.mjs';

const open = usePage();
const NOW = Date.parse('2025-03-05T09:00:00Z');
const ME = { id: 42, name: 'Eva Malá' };
const TODAY = '2025-03-05';

function task(id, subject, { projectId = 1, dueDate = null, statusId = 2 } = {}) {
  return { id, subject, projectId, dueDate, statusId };
}

// Routes of a service that holds `issues` (served 100 a page), `projects` and today's total.
function serviceRoutes({ issues = [], totalCount = issues.length, projects = [], totalHours = 0, pins = [] } = {}) {
  const pages = [];
  for (let offset = 0; offset < 1100; offset += 100) {
    pages.push([`GET /api/issues?scope=open&assigned_to_id=42&limit=100&offset=${offset}`,
      { value: { issues: issues.slice(offset, offset + 100), meta: { totalCount } } }]);
  }
  return [
    ...pages,
    ['GET /api/projects', { value: { projects } }],
    [`GET /time_entries.json?users[]=42&from=${TODAY}&to=${TODAY}&limit=1`, { value: { meta: { totalHours } } }],
    ['gql {', { value: { me: { preferences: { pinnedTasks: pins } } } }],
  ];
}

async function openSignedIn(stored = {}) {
  const { page } = await open({ shell: {}, stored: JSON.stringify({ me: ME, pinsSynced: true, ...stored }), now: NOW });
  await startedUp(page);
  // Without a token the start-up asked for a sign-in; these tests act behind it.
  await page.evaluate(() => { $('login').hidden = true; });
  await knowOwnKey(page);
  return page;
}

async function apiPaths(page) {
  return (await callsOf(page, 'api')).map((c) => c.args.path);
}

function status(page) {
  return page.evaluate(() => ({ text: $('status').textContent, err: $('status').classList.contains('err') }));
}

describe('refresh', () => {
  test('without a signed-in user nothing is asked, shown or drawn', async () => {
    const { page } = await open({ shell: {}, now: NOW });
    await startedUp(page);
    await page.evaluate(() => { setStatus('x'); $('list').innerHTML = '<i>mark</i>'; return refresh(); });
    assert.deepEqual(await callsOf(page), []);
    assert.deepEqual([await status(page), await page.evaluate(() => $('list').innerHTML)],
      [{ text: 'x', err: false }, '<i>mark</i>']);
  });

  const paging = [
    ['a first page without a total ends the paging', { issues: [task(1, 'A'), task(2, 'B')], totalCount: undefined }, 1, 2],
    ['a short page that leaves the total unreached does not end it; an empty page does',
      { issues: Array.from({ length: 150 }, (_, i) => task(i + 1, `T${i}`)), totalCount: 400 }, 4, 150],
    ['more than 1,000 tasks: ten pages, the first 1,000', {
      issues: Array.from({ length: 1050 }, (_, i) => task(i + 1, `T${i}`)), totalCount: 1050 }, 10, 1000],
  ];
  for (const [name, service, pages, count] of paging) {
    test(name, async () => {
      const page = await openSignedIn();
      const routes = serviceRoutes(service);
      if (service.totalCount === undefined) routes[0] = [routes[0][0], { value: { issues: service.issues } }];
      // 150 tasks: the second page is cut short at 30, the third holds 20 and the fourth is empty.
      if (count === 150) {
        routes[1] = [routes[1][0], { value: { issues: service.issues.slice(100, 130), meta: { totalCount: 400 } } }];
        routes[2] = [routes[2][0], { value: { issues: service.issues.slice(130, 150), meta: { totalCount: 400 } } }];
      }
      await serve(page, routes);
      await page.evaluate(() => refresh());
      const issuePaths = (await apiPaths(page)).filter((p) => p.startsWith('/api/issues?'));
      assert.equal(issuePaths.length, pages);
      assert.equal(await page.evaluate(() => session.mine.length), count);
    });
  }

  test('project names are asked 100 at a time, each id once, in the order first met', async () => {
    const issues = Array.from({ length: 300 }, (_, i) => task(i + 1, `T${i}`, { projectId: 1000 + (i % 250) }));
    const page = await openSignedIn();
    await serve(page, serviceRoutes({ issues, projects: [{ id: 1000, name: 'První' }] }));
    await page.evaluate(() => refresh());
    const chunks = (await apiPaths(page)).filter((p) => p.startsWith('/api/projects'))
      .map((p) => p.match(/ids=([^&]*)/)[1].split(',').map(Number));
    assert.deepEqual(chunks.map((c) => c.length), [100, 100, 50]);
    assert.deepEqual(chunks.flat(), Array.from({ length: 250 }, (_, i) => 1000 + i));
    assert.deepEqual(await page.evaluate(() => [session.mine.find((t) => t.id === 1).projectName, session.mine.find((t) => t.id === 2).projectName]),
      ['První', '']);
  });

  test('resolved tasks are dropped; the rest sorted by due date, then by subject in Czech order', async () => {
    const due = (day) => `2025-03-${day}T10:00:00Z`;
    const issues = [
      task(1, 'Žádost', { dueDate: due('10') }),
      task(2, 'chata'),
      task(3, 'Řez', { dueDate: due('10') }),
      task(4, 'hrad'),
      task(5, 'Zahrada', { dueDate: due('10') }),
      task(6, 'rovnost', { dueDate: due('10') }),
      task(7, 'Vyřešený', { dueDate: due('01'), statusId: 6 }),
      task(8, 'časopis', { dueDate: due('10') }),
      task(9, 'cesta', { dueDate: due('10') }),
      task(10, 'šipka', { dueDate: due('10') }),
      task(11, 'sova', { dueDate: due('10') }),
      task(12, 'Dřív', { dueDate: due('09') }),
      task(13, 'nečitelné datum', { dueDate: 'zítra' }),
    ];
    const page = await openSignedIn();
    await serve(page, serviceRoutes({ issues }));
    await page.evaluate(() => refresh());
    assert.deepEqual(await page.evaluate(() => session.mine.map((t) => t.subject)),
      ['Dřív', 'cesta', 'časopis', 'rovnost', 'Řez', 'sova', 'šipka', 'Zahrada', 'Žádost', 'hrad', 'chata', 'nečitelné datum']);
    assert.deepEqual(await page.evaluate(() => session.mine[0]), { id: 12, subject: 'Dřív', projectName: '', due: due('09') });
  });

  test("a full refresh: today's hours, the status emptied, the queue sent, the page drawn", async () => {
    const page = await openSignedIn({ queue: [{ issueId: 1, hours: 1, spentOn: '2025-03-04', activityId: 5, comments: '', subject: 'A' }] });
    await serve(page, [...serviceRoutes({ issues: [task(1, 'A')], totalHours: 2.5 }), ['POST', { value: {} }]]);
    await page.evaluate(() => refresh());
    await settle(page);
    assert.deepEqual((await callsOf(page, 'api')).map((c) => `${c.args.method} ${c.args.path.split('?')[0]}`), [
      'GET /api/issues', 'GET /api/projects', 'GET /time_entries.json', 'POST /time_entries.json',
    ]);
    assert.equal(await page.evaluate(() => session.todayHours), 2.5);
    assert.equal(await page.evaluate(() => document.querySelectorAll('#list .entry').length), 1);
    assert.equal(await page.evaluate(() => state.queue.length), 0);
    assert.deepEqual(await status(page), { text: 'Zapsáno 1:00 h', err: false });
  });

  const failures = [
    ['the tasks', 'GET /api/issues', { error: 'HTTP 500: boom' }, 'HTTP 500: boom', { mine: ['Starý'], hours: 1 }],
    ['an unreadable task reply', 'GET /api/issues', { value: null }, 'Nečitelná odpověď služby', { mine: ['Starý'], hours: 1 }],
    ['the project names', 'GET /api/projects', { error: 'HTTP 502: x' }, 'HTTP 502: x', { mine: ['Starý'], hours: 1 }],
    ["today's hours", 'GET /time_entries.json', { error: 'Nelze se spojit s Kavrino (x)' }, 'Nelze se spojit s Kavrino (x)',
      { mine: ['Nový'], hours: 1 }],
    ['a "401"', 'GET /api/issues', { error: '401' }, 'Nepřihlášeno', { mine: ['Starý'], hours: 1 }],
  ];
  for (const [name, prefix, reply, text, kept] of failures) {
    test(`a failure of ${name} stops the refresh there, shows its message and sends no queue`, async () => {
      const page = await openSignedIn({ queue: [{ issueId: 1, hours: 1, spentOn: TODAY, activityId: 5, comments: '', subject: 'A' }] });
      await page.evaluate(() => {
        session.mine = [{ id: 9, subject: 'Starý', projectName: '', due: null }];
        session.todayHours = 1;
      });
      await serve(page, [[prefix, reply], ...serviceRoutes({ issues: [task(1, 'Nový')], totalHours: 3 }), ['POST', { value: {} }]]);
      await page.evaluate(() => refresh());
      await settle(page);
      assert.deepEqual(await status(page), { text, err: true });
      assert.deepEqual(await page.evaluate(() => [session.mine.map((t) => t.subject), session.todayHours]), [kept.mine, kept.hours]);
      assert.equal((await callsOf(page, 'api')).filter((c) => c.args.method === 'POST').length, 0);
      assert.equal(await page.evaluate(() => $('count-mine').textContent), String(kept.mine.length), 'drawn all the same');
      assert.equal(await page.evaluate(() => !$('login').hidden), text === 'Nepřihlášeno');
    });
  }

  test('a failed pins query shows only until the refresh ends', async () => {
    const page = await openSignedIn();
    await serve(page, [['gql', { error: 'chyba GraphQL' }], ...serviceRoutes({ issues: [task(1, 'A')] })]);
    const seen = await page.evaluate(async () => {
      const texts = [];
      const line = $('status');
      new MutationObserver(() => texts.push(line.textContent)).observe(line, { childList: true, characterData: true, subtree: true });
      await refresh();
      await new Promise((r) => setTimeout(r, 0));
      return texts;
    });
    assert.ok(seen.includes('Připnuté se nenačetly: chyba GraphQL'), seen.join(' | '));
    assert.deepEqual(await status(page), { text: '', err: false });
  });
});

describe('a refresh whose user signs out', () => {
  const QUEUED = { issueId: 1, hours: 1, spentOn: TODAY, activityId: 5, comments: '', subject: 'A' };
  const PIN = { id: 7, subject: 'Připnutý', projectName: '', projectId: 20, due: null, closed: false, resolved: false };

  // Two pages of tasks, their project, one pin whose task and project name are still to be loaded, the day's total.
  // The page knows the pin's project from an earlier refresh but not its name.
  const FIRST_USER = [
    ['GET /api/issues?scope=open&assigned_to_id=42&limit=100&offset=0',
      { value: { issues: [task(1, 'První', { projectId: 10 })], meta: { totalCount: 2 } } }],
    ['GET /api/issues?scope=open&assigned_to_id=42&limit=100&offset=100',
      { value: { issues: [task(2, 'Druhý', { projectId: 10 })], meta: { totalCount: 2 } } }],
    ['GET /api/projects?ids=10&', { value: { projects: [{ id: 10, name: 'Projekt' }] } }],
    ['gql {', { value: { me: { preferences: { pinnedTasks: [7] } } } }],
    ['GET /api/issues/7?', { value: { issue: { id: 7, subject: 'Připnutý', projectId: 20, statusId: 2, meta: { status: 'open' } } } }],
    ['GET /api/projects?ids=20&', { value: { projects: [{ id: 20, name: 'Cizí projekt' }] } }],
    [`GET /time_entries.json?users[]=42&from=${TODAY}`, { value: { meta: { totalHours: 3 } } }],
  ];

  const SECOND_USER = [
    ['set_key', { value: { user: { id: 43, fmtLong: 'Jan Novák' } } }],
    ['GET /api/enumerations', { value: {} }],
    ['GET /api/issues?scope=open&assigned_to_id=43&limit=100&offset=0',
      { value: { issues: [task(50, 'Janův úkol', { projectId: 30 })], meta: { totalCount: 1 } } }],
    ['GET /api/projects?ids=30&', { value: { projects: [{ id: 30, name: 'Janův projekt' }] } }],
    ['gql {', { value: { me: { preferences: { pinnedTasks: [60] } } } }],
    ['GET /api/issues/60?', { value: { issue: { id: 60, subject: 'Janův pin', projectId: 30, statusId: 2, meta: { status: 'open' } } } }],
    [`GET /time_entries.json?users[]=43&from=${TODAY}`, { value: { meta: { totalHours: 1 } } }],
  ];

  // Serves `routes` with the call of `held` kept waiting and starts a refresh; resolves with that call's reply.
  async function refreshHeldAt(page, held, routes = FIRST_USER) {
    await serve(page, routes.map(([prefix, reply]) => [prefix, prefix === held ? { hold: 'step' } : reply]));
    await page.evaluate(() => { window.__refresh = refresh(); });
    await page.waitForFunction(() => window.__fake.held.step?.length > 0);
    return routes.find(([prefix]) => prefix === held)[1];
  }

  // Answers the held call and returns what the first user's refresh asked for after that.
  async function answerLate(page, reply) {
    await page.evaluate(() => { window.__fake.calls.length = 0; });
    await release(page, 'step', reply);
    await settle(page);
    return (await callsOf(page)).filter((c) => c.cmd === 'api' || c.cmd === 'gql').map((c) => c.args.path ?? c.args.query);
  }

  function shown(page) {
    return page.evaluate(() => ({
      mine: session.mine.map((t) => t.id), pinned: state.pinned.map((p) => p.id), stored: JSON.parse(localStorage.getItem('kw:v1')).pinned,
      todayHours: session.todayHours, status: $('status').textContent, entries: document.querySelectorAll('#list .entry').length,
      queue: state.queue.length,
    }));
  }

  // The step waited for, and the answer that comes after the sign-out when it is not the service's data: once the
  // token is removed, the answer may well be a refusal.
  const steps = [
    ['the first page of tasks', FIRST_USER[0][0]],
    ['the first page of tasks, refused', FIRST_USER[0][0], { error: '401' }],
    ['the project names', 'GET /api/projects?ids=10&'],
    ['the pins', 'gql {'],
    ['the pins, refused', 'gql {', { error: 'chyba GraphQL' }],
    ["a pin's task", 'GET /api/issues/7?'],
    ["the pins' project names", 'GET /api/projects?ids=20&'],
    ["today's hours", `GET /time_entries.json?users[]=42&from=${TODAY}`],
  ];
  for (const [step, held, late] of steps) {
    test(`signed out while it waits for ${step}: it ends without a trace and asks nothing more`, async () => {
      const page = await openSignedIn({ queue: [QUEUED], pinned: [PIN] });
      const reply = await refreshHeldAt(page, held);
      await page.evaluate(() => logout());
      assert.deepEqual(await answerLate(page, late ?? reply), []);
      assert.deepEqual(await shown(page),
        { mine: [], pinned: [], stored: [], todayHours: 0, status: '', entries: 0, queue: 1 });
    });
  }

  // The service knows none of the first user's pins, so the refresh pushes the two kept only in the page.
  const PAGE_ONLY_PINS = [
    ['gql mutation', { value: { pinTask: { pinnedTasks: [1] } } }],
    ...FIRST_USER.map(([prefix, reply]) => [prefix, prefix === 'gql {' ? { value: { me: { preferences: { pinnedTasks: [] } } } } : reply]),
  ];
  const secondSignIn = [
    ["a further page of the first user's tasks", {}, FIRST_USER[0][0], FIRST_USER],
    ["a push of the first user's page-only pins",
      { pinsSynced: false, pinned: [{ id: 1, subject: 'Jen tady', projectName: '' }, { id: 2, subject: 'Také', projectName: '' }] },
      'gql mutation', PAGE_ONLY_PINS],
  ];
  for (const [name, stored, held, routes] of secondSignIn) {
    test(`answers for the first user after a second one signed in change nothing and send nothing: ${name}`, async () => {
      const page = await openSignedIn(stored);
      const reply = await refreshHeldAt(page, held, routes);
      await page.evaluate(() => logout());
      await serve(page, SECOND_USER);
      await page.fill('#key', 'kvrn_jan');
      await page.press('#key', 'Enter');
      await page.waitForFunction(() => $('count-mine').textContent === '1');
      assert.deepEqual(await answerLate(page, reply), []);
      assert.deepEqual(await shown(page), {
        mine: [50], pinned: [60],
        stored: [{ id: 60, subject: 'Janův pin', projectName: 'Janův projekt', projectId: 30, due: null, closed: false, resolved: false }],
        todayHours: 1, status: '', entries: 1, queue: 0,
      });
    });
  }
});

describe('work types', () => {
  const cases = [
    ['a stored id that is offered stays', 10, [{ id: 5, isDefault: true }, { id: 10 }], 10],
    ['one no longer offered gives the default', 7, [{ id: 3 }, { id: 5, isDefault: true }], 5],
    ['without a default, the first', 7, [{ id: 3 }, { id: 4 }], 3],
    ['an empty list gives 5', 7, [], 5],
  ];
  for (const [name, stored, types, expected] of cases) {
    test(name, async () => {
      const page = await openSignedIn({ activityId: stored });
      await serve(page, [['GET /api/enumerations', { value: {
        timeEntryActivities: types.map((t) => ({ name: `Typ ${t.id}`, isDefault: false, ...t })),
        issueStatuses: [{ id: 2, name: 'Řeší se' }],
      } }]]);
      await page.evaluate(() => loadActivities());
      assert.equal(await page.evaluate(() => state.activityId), expected);
      assert.equal(await page.evaluate(() => statuses.get(2)), 'Řeší se');
      assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('kw:v1'))).activityId, stored,
        'the replacement waits for the next save');
    });
  }

  test('a failed load keeps the work types and the names it had', async () => {
    const page = await openSignedIn({ activityId: 10 });
    await page.evaluate(() => { activities = [{ id: 10, name: 'X' }]; statuses.set(2, 'Řeší se'); });
    for (const reply of [{ error: 'HTTP 500: x' }, { value: { timeEntryActivities: 'nope' } }]) {
      await serve(page, [['GET /api/enumerations', reply]]);
      await page.evaluate(() => loadActivities());
      assert.deepEqual(await page.evaluate(() => [activities, statuses.get(2), state.activityId, $('status').textContent]),
        [[{ id: 10, name: 'X' }], 'Řeší se', 10, '']);
    }
  });
});
