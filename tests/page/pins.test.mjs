// Pins: the service's list with the page's details, the one-time push of pins kept only in the page, and
// toggling with its rollback.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { callsOf, knowOwnKey, release, serve, settle, startedUp, usePage } from './harness.mjs';

const open = usePage();
const ME = { id: 42, name: 'Eva Malá' };
const PINS_QUERY = 'gql {';

function issue(id, fields = {}) {
  return { value: { issue: { id, subject: `Úkol ${id} ze služby`, projectId: 100 + id, statusId: 2, dueDate: null,
    meta: { status: 'open' }, ...fields } } };
}

async function openSignedIn(stored = {}) {
  const { page } = await open({ shell: {}, stored: JSON.stringify({ me: ME, ...stored }) });
  await startedUp(page);
  // Without a token the start-up asked for a sign-in; these tests act behind it.
  await page.evaluate(() => { $('login').hidden = true; });
  await knowOwnKey(page);
  return page;
}

function pins(page) {
  return page.evaluate(() => state.pinned);
}

function mutations(page) {
  return callsOf(page, 'gql').then((calls) => calls.filter((c) => c.args.query.startsWith('mutation'))
    .map((c) => `${c.args.query.includes('unpinTask') ? 'unpin' : 'pin'} ${c.args.variables.id}`));
}

describe('refreshing the pins', () => {
  test('local pins are pushed once, after the service\'s own; a failed push is dropped and not repeated', async () => {
    const local = (id) => ({ id, subject: `Místní ${id}`, projectName: 'Můj projekt' });
    const page = await openSignedIn({ pinned: [local(1), local(2), local(3)] });
    await serve(page, [
      [PINS_QUERY, { value: { me: { preferences: { pinnedTasks: ['2', 5] } } } }],
      ['gql mutation', { error: 'HTTP 500: nope' }],
      ['GET /api/issues/', { error: 'HTTP 404: x' }],
      ['GET /api/projects', { value: { projects: [] } }],
    ]);
    await page.evaluate(() => {
      window.__fake.respond = ((serve) => (cmd, args) =>
        (args?.variables?.id === 'Task:1' ? { value: { pinTask: { pinnedTasks: [] } } } : serve(cmd, args)))(window.__fake.respond);
    });
    await page.evaluate(() => refreshPinned());
    assert.deepEqual(await mutations(page), ['pin Task:1', 'pin Task:3']);
    assert.deepEqual((await pins(page)).map((p) => [p.id, p.subject]),
      [[2, 'Místní 2'], [5, 'Úkol #5'], [1, 'Místní 1']]);
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('kw:v1')).pinsSynced), true);

    await page.evaluate(() => { window.__fake.calls.length = 0; return refreshPinned(); });
    assert.deepEqual(await mutations(page), []);
  });

  test('details fill every pin, the project names come in one request, the list\'s own names win', async () => {
    const page = await openSignedIn({ pinsSynced: true, pinned: [{ id: 1, subject: 'Starý', projectName: 'Jméno' }] });
    await serve(page, [
      [PINS_QUERY, { value: { me: { preferences: { pinnedTasks: [1, 2, 3, 4] } } } }],
      ['GET /api/issues/1?', issue(1, { projectId: 7, dueDate: '2025-04-01', closedAt: '2025-03-01T10:00:00Z' })],
      ['GET /api/issues/2?', issue(2, { projectId: 8, statusId: 6 })],
      ['GET /api/issues/3?', issue(3, { projectId: 8, meta: { status: 'closed' } })],
      ['GET /api/issues/4?', { error: 'HTTP 404: x' }],
      ['GET /api/projects', { value: { projects: [{ id: 8, name: 'Osmička' }, { id: 7, name: 'Sedmička' }] } }],
    ]);
    await page.evaluate(() => { session.mine = [{ id: 3, subject: 'x', projectName: 'Z mých úkolů', due: null }]; return refreshPinned(); });
    assert.deepEqual(await pins(page), [
      { id: 1, subject: 'Úkol 1 ze služby', projectName: 'Jméno', projectId: 7, due: '2025-04-01', closed: true, resolved: false },
      { id: 2, subject: 'Úkol 2 ze služby', projectName: 'Osmička', projectId: 8, due: null, closed: false, resolved: true },
      { id: 3, subject: 'Úkol 3 ze služby', projectName: 'Z mých úkolů', projectId: 8, due: null, closed: true, resolved: false },
      { id: 4, subject: 'Úkol #4', projectName: '' },
    ]);
    const paths = (await callsOf(page, 'api')).map((c) => c.args.path);
    assert.deepEqual(paths.filter((p) => p.startsWith('/api/projects')), ['/api/projects?ids=8&fields=id,name&limit=100']);
  });

  test('a failed pins query leaves the pins, shows why, and saves nothing', async () => {
    const stored = { pinned: [{ id: 1, subject: 'A', projectName: '' }] };
    const page = await openSignedIn(stored);
    await serve(page, [[PINS_QUERY, { error: 'chyba GraphQL' }]]);
    await page.evaluate(() => refreshPinned());
    assert.deepEqual(await pins(page), stored.pinned);
    assert.equal(await page.evaluate(() => $('status').textContent), 'Připnuté se nenačetly: chyba GraphQL');
    assert.equal(await page.evaluate(() => localStorage.getItem('kw:v1')), JSON.stringify({ me: ME, ...stored }));
  });
});

describe('toggling a pin', () => {
  const TASK = { id: 81811, subject: 'Katalog', projectName: 'Zahradnictví', due: '2025-04-01' };

  test('a pin is added and removed at once; "already pinned" and "not pinned" count as done', async () => {
    const page = await openSignedIn({ pinsSynced: true });
    await page.evaluate((t) => { session.mine = [t]; render(); }, TASK);
    await serve(page, [['gql mutation P($id: ID) { pinTask', { error: 'Task ALREADY PINNED' }],
      ['gql mutation P($id: ID) { unpinTask', { error: 'task is Not Pinned' }]]);
    await page.click('.entry .pin');
    assert.deepEqual(await pins(page), [{ id: 81811, subject: 'Katalog', projectName: 'Zahradnictví', due: '2025-04-01' }]);
    assert.equal(await page.getAttribute('.entry .pin', 'aria-label'), 'Odepnout');
    await page.click('.entry .pin');
    await settle(page);
    assert.deepEqual(await pins(page), []);
    assert.deepEqual(await mutations(page), ['pin Task:81811', 'unpin Task:81811']);
    assert.equal(await page.evaluate(() => $('status').textContent), '');
  });

  test('a refused pin goes away again; a refused unpin comes back at its old place', async () => {
    const others = [{ id: 1, subject: 'A', projectName: '' }, { id: 2, subject: 'B', projectName: '' }];
    const page = await openSignedIn({ pinsSynced: true, pinned: [others[0], { ...TASK }, others[1]] });
    await page.evaluate((t) => { session.mine = [{ ...t, id: 5 }]; }, TASK);
    await serve(page, [['gql mutation', { hold: 'mutation' }]]);

    await page.evaluate(() => { togglePin(81811); });
    assert.deepEqual((await pins(page)).map((p) => p.id), [1, 2], 'removed at once');
    await release(page, 'mutation', { error: 'HTTP 500: x' });
    await settle(page);
    assert.deepEqual((await pins(page)).map((p) => p.id), [1, 81811, 2]);
    assert.deepEqual(await page.evaluate(() => [$('status').textContent, $('status').classList.contains('err')]),
      ['Odepnutí selhalo: HTTP 500: x', true]);

    await page.evaluate(() => { togglePin(5); });
    assert.deepEqual((await pins(page)).map((p) => p.id), [1, 81811, 2, 5], 'added at once');
    await release(page, 'mutation', { error: '401' });
    await settle(page);
    assert.deepEqual((await pins(page)).map((p) => p.id), [1, 81811, 2]);
    assert.equal(await page.evaluate(() => $('status').textContent), 'Připnutí selhalo: Nepřihlášeno');
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('kw:v1')).pinned.length), 3);
  });

  for (const [action, id] of [['an unpin', 81811], ['a pin', 5]]) {
    test(`${action} refused after the user signed out puts nothing back`, async () => {
      const page = await openSignedIn({ pinsSynced: true, pinned: [{ id: 1, subject: 'A', projectName: '' }, { ...TASK }] });
      await page.evaluate((t) => { session.mine = [{ ...t, id: 5 }]; }, TASK);
      await serve(page, [['gql mutation', { hold: 'mutation' }]]);
      await page.evaluate((n) => { togglePin(n); }, id);
      await page.evaluate(() => logout());
      await release(page, 'mutation', { error: 'HTTP 500: x' });
      await settle(page);
      assert.deepEqual(await pins(page), []);
      assert.deepEqual(await page.evaluate(() => [JSON.parse(localStorage.getItem('kw:v1')).pinned, $('status').textContent]),
        [[], '']);
    });
  }

  test('pinning a task that no list holds does nothing at all', async () => {
    const page = await openSignedIn({ pinsSynced: true });
    await page.evaluate(() => togglePin(999));
    assert.deepEqual(await pins(page), []);
    assert.deepEqual(await callsOf(page), []);
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('kw:v1')).pinned), undefined);
  });
});
