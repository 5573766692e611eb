// The page's service requests through the shell's command call, the "401" rule, and the demo service that
// answers them outside the shell.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { parseFragment, serialize } from 'parse5';
import { startedUp, usePage } from './harness.mjs';

const open = usePage();
const NOW = Date.parse('2025-03-04T23:30:00Z'); // 5 March, 00:30 in Prague
const SIGNED_IN = JSON.stringify({ me: { id: 42, name: 'Eva Malá' } });

function calls(page) {
  return page.evaluate(() => window.__fake.calls);
}

describe('requests inside the shell', () => {
  test('each request goes out with its method, path and body; GETs and the pins query carry null', async () => {
    const { page } = await open({ shell: {}, stored: SIGNED_IN, now: NOW });
    await startedUp(page);
    await page.evaluate(() => Promise.all([
      fetchMyIssues(200),
      fetchProjectNames([838, 900, 759]),
      fetchTodayHours(isoDay()),
      fetchIssue(81811),
      fetchEnumerations(),
      fetchSearch('faktura'),
      postTimeEntry({ issueId: 81811, hours: 0.017, spentOn: '2025-03-05', activityId: 10, comments: '', subject: 'S' }),
      putIssueClosed(81812),
      fetchPinIds(),
      mutatePin(81813, true),
      mutatePin(81813, false),
      api('GET', '/api/enumerations', undefined),
      gql('{ me { id } }', undefined),
    ]));
    const get = (path) => ({ cmd: 'api', args: { method: 'GET', path, body: null } });
    const mutation = (field) => ({
      cmd: 'gql',
      args: { query: `mutation P($id: ID) { ${field}(id: $id) { pinnedTasks } }`, variables: { id: 'Task:81813' } },
    });
    assert.deepEqual(await calls(page), [
      get('/api/issues?scope=open&assigned_to_id=42&limit=100&offset=200'),
      get('/api/projects?ids=838,900,759&fields=id,name&limit=100'),
      get('/time_entries.json?users[]=42&from=2025-03-05&to=2025-03-05&limit=1'),
      get('/api/issues/81811?without_journals=1'),
      get('/api/enumerations'),
      get('/search/fast.json?q=faktura&limit=15'),
      { cmd: 'api', args: { method: 'POST', path: '/time_entries.json', body: {
        timeEntry: { issueId: 81811, hours: 0.017, spentOn: '2025-03-05', activityId: 10, comments: '' },
      } } },
      { cmd: 'api', args: { method: 'PUT', path: '/issues/81812.json', body: { issue: { statusId: 8 } } } },
      { cmd: 'gql', args: { query: '{ me { preferences { pinnedTasks } } }', variables: null } },
      mutation('pinTask'),
      mutation('unpinTask'),
      get('/api/enumerations'),
      { cmd: 'gql', args: { query: '{ me { id } }', variables: null } },
    ]);
  });

  test('api and gql resolve with the command result as it is', async () => {
    const reply = { issues: [{ id: 1, subject: '<b>x</b>' }], meta: { totalCount: 1 } };
    const { page } = await open({ shell: { api: { value: reply }, gql: { value: null } }, stored: SIGNED_IN });
    assert.deepEqual(await page.evaluate(() => fetchMyIssues(0)), reply);
    assert.equal(await page.evaluate(() => fetchPinIds()), null);
  });

  test('"401" opens the sign-in panel and rejects with "Nepřihlášeno"', async () => {
    for (const cmd of ['api', 'gql']) {
      const { page } = await open({ shell: { [cmd]: { error: '401' } }, stored: SIGNED_IN });
      await page.evaluate(() => { $('settings').hidden = false; });
      const outcome = await page.evaluate((c) => (c === 'api' ? fetchEnumerations() : fetchPinIds())
        .then(() => 'resolved', (e) => ({ isError: e instanceof Error, message: e.message })), cmd);
      assert.deepEqual(outcome, { isError: true, message: 'Nepřihlášeno' }, cmd);
      assert.deepEqual(await page.evaluate(() => [$('login').hidden, $('settings').hidden]), [false, true], cmd);
      assert.deepEqual(await page.evaluate(() => state.me), { id: 42, name: 'Eva Malá' }, 'the user stays stored');
    }
  });

  test('every other failure text reaches the caller unchanged and leaves the sign-in panel hidden', async () => {
    const texts = ['HTTP 500: Internal Server Error', 'Nelze se spojit s Kavrino (Connection refused)',
      'chyba GraphQL', '4011', ' 401', '<img src=x onerror=alert(1)>'];
    const { page } = await open({ shell: { has_key: { value: true } }, stored: SIGNED_IN });
    await startedUp(page);
    for (const text of texts) {
      const message = await page.evaluate(async (t) => {
        window.__fake.replies.api = { error: t };
        try {
          await fetchIssue(1);
          return 'resolved';
        } catch (e) {
          return e instanceof Error ? e.message : 'not an Error';
        }
      }, text);
      assert.equal(message, text);
    }
    assert.equal(await page.evaluate(() => $('login').hidden), true);
  });

  test('the search text is percent-encoded so that it stays one query parameter', async () => {
    const { page } = await open({ shell: {} });
    await startedUp(page);
    const queries = ['a b', 'R&D', 'c#', 'why?', 'a/b', 'příliš žluťoučký', '100%', 'x=1&limit=99', 'a+b',
      "-_.!~*'()", '😀'];
    const paths = await page.evaluate(async (qs) => {
      for (const q of qs) await fetchSearch(q);
      return window.__fake.calls.map((c) => c.args.path);
    }, queries);
    assert.equal(paths[0], '/search/fast.json?q=a%20b&limit=15');
    assert.equal(paths[5], '/search/fast.json?q=p%C5%99%C3%ADli%C5%A1%20%C5%BElu%C5%A5ou%C4%8Dk%C3%BD&limit=15');
    assert.equal(paths[9], "/search/fast.json?q=-_.!~*'()&limit=15");
    for (const [i, q] of queries.entries()) {
      const url = new URL(paths[i], 'http://service');
      assert.equal(url.pathname, '/search/fast.json');
      assert.equal(url.hash, '');
      assert.deepEqual([...url.searchParams.keys()], ['q', 'limit'], q);
      assert.equal(decodeURIComponent(paths[i].slice('/search/fast.json?q='.length, -'&limit=15'.length)), q);
      assert.match(paths[i], /^[A-Za-z0-9\-_.!~*'()%/?=&]+$/, q);
    }
  });
});

describe('demo service', () => {
  test('outside the shell the requests reach the demo answers', async () => {
    const { page } = await open();
    const { issues } = await page.evaluate(() => fetchMyIssues(0));
    assert.equal(issues.length, 6);
    assert.equal((await page.evaluate(() => fetchTodayHours(isoDay()))).meta.totalHours, 5.2);
  });

  test('commands other than api', async () => {
    const { page } = await open();
    const answers = await page.evaluate(() => Promise.all([
      mockInvoke('has_key'),
      mockInvoke('set_key', { key: 'anything' }),
      mockInvoke('gql', { query: '{ me { preferences { pinnedTasks } } }', variables: null }),
      mockInvoke('gql', { query: 'mutation P($id: ID) { pinTask(id: $id) { pinnedTasks } }', variables: {} }),
      mockInvoke('gql'),
      mockInvoke('clear_key'),
      mockInvoke('open_url', { url: 'x' }),
      mockInvoke('set_tray_title', { title: '1:00' }),
      mockInvoke('no_such_command'),
    ]));
    const seededName = await page.evaluate(() => state.me.name);
    assert.deepEqual(answers, [
      true,
      { user: { id: 3, fmtLong: seededName, firstname: seededName.split(' ')[0], lastname: seededName.split(' ')[1] } },
      { me: { preferences: { pinnedTasks: [81811] } } },
      {}, {}, null, null, null, null,
    ]);
  });

  test('api answers by path prefix, whatever the method and body', async () => {
    const now = Date.parse('2025-03-29T11:00:00Z'); // the day before the spring daylight-saving change
    const { page } = await open({ now });
    const answer = (path, method = 'GET') => page.evaluate(([p, m]) => mockInvoke('api', { method: m, path: p, body: null }), [path, method]);

    const { issues, meta } = await answer('/api/issues?scope=open&assigned_to_id=3&limit=100&offset=0');
    assert.equal(meta.totalCount, 6);
    // Whole calendar days at the local time of day: past the change, 12:00 in Prague is 10:00 UTC.
    assert.deepEqual(issues.map(({ id, projectId, dueDate, statusId }) => [id, projectId, dueDate, statusId]), [
      [81700, 838, '2025-03-30T10:00:00.000Z', undefined],
      [81811, 900, '2025-03-29T11:00:00.000Z', undefined],
      [81812, 901, '2025-03-27T11:00:00.000Z', undefined],
      [81813, 902, '2025-04-02T10:00:00.000Z', undefined],
      [28338, 759, null, undefined],
      [82894, 759, '2025-03-29T11:00:00.000Z', 6],
    ]);
    const { projects } = await answer('/api/projects?ids=1,2&fields=id,name&limit=100');
    assert.deepEqual(projects.map((p) => p.id), [838, 900, 901, 902, 759]);
    assert.equal(projects[4].name, '0) Interní záležitosti');
    for (const task of issues.slice(0, 4)) {
      assert.ok(task.subject.endsWith(` - ${projects.find((p) => p.id === task.projectId).name}`), task.subject);
    }

    const one = await answer('/api/issues/81812?without_journals=1');
    assert.deepEqual({ ...one.issue, description: undefined },
      { ...issues[2], statusId: 2, description: undefined, meta: { status: 'open' } });
    assert.equal((await answer('/api/issues/82894')).issue.statusId, 2);
    assert.equal((await answer('/api/issues/999?without_journals=1')).issue.id, 81700);
    assert.equal((await answer('/api/issues/')).issue.id, 81700);

    assert.equal(await answer('/issues/81811.json', 'PUT'), null);
    assert.deepEqual(await answer('/time_entries.json?users[]=3&from=2025-03-29&to=2025-03-29&limit=1'),
      { meta: { totalHours: 5.2 } });
    assert.deepEqual(await answer('/search/fast.json?q=cokoli&limit=15'), { results: [{
      id: 54882, subject: 'Dovolená', projectName: '0) Interní záležitosti', resultType: 'issue', meta: { status: 'open' },
    }] });
    assert.deepEqual(await answer('/api/enumerations'), {
      timeEntryActivities: [{ id: 5, name: 'Fakturovaný', isDefault: true }, { id: 10, name: 'Interní hodiny' }],
      issueStatuses: [{ id: 2, name: 'Řeší se' }, { id: 8, name: 'Uzavřeno' }],
    });
    assert.deepEqual(await answer('/time_entries.json', 'POST'), {});
    assert.deepEqual(await answer('/anything/else'), {});
    assert.deepEqual(await page.evaluate(() => mockInvoke('api')), {});
  });

  // Parsed here rather than in the page: Chromium reports the inline handler to the policy as soon as it
  // parses it, even in an inert document.
  test('the demo description carries what the sanitiser must keep and drop', async () => {
    const { page } = await open();
    const { issue } = await page.evaluate(() => mockInvoke('api', { path: '/api/issues/81812?without_journals=1' }));
    const shape = parseFragment(issue.description).childNodes.map((el) => [el.nodeName, serialize(el)]);
    assert.equal(shape.length, 5);
    assert.match(shape[0][1], /^<(b|strong)>Zadání:<\/\1>$/);
    assert.match(shape[1][1], /^[^<]+$/);
    assert.equal(shape[2][0], 'ul');
    assert.match(shape[2][1], /^<li data-list="unchecked">[^<]+<\/li><li data-list="checked">[^<]+<\/li>$/);
    assert.match(shape[3][1], /^<img [^>]*onerror="[^"]+"[^>]*>Konec$/);
    assert.equal(shape[4][0], 'script');
  });
});
