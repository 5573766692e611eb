// The hostile task descriptions of the page tests, each opened as a task's detail in the real widget (its
// WebKitGTK, its content-security policy) by a click, as a person would: none of them runs anything.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { startFakeService } from '../fake-service/index.mjs';
import { HOSTILE } from '../page/fixtures/hostile-descriptions.mjs';
import { usePage } from '../page/harness.mjs';
import { startWidget, waitFor, findMainWindow, geometry, clickAt, x } from './lib/widget.mjs';

const open = usePage();
const FIRST_ID = 700001;
const subjectOf = (i) => `Popis ${String(i + 1).padStart(2, '0')}`;

// The widget's engine lays out the page's style sheet to the same pixels as Chromium, give or take a
// rounding, so the controls are found in the same page in Chromium at the window's size and clicked in the
// widget at their middle.
async function controls() {
  const { page } = await open({ shell: { has_key: { value: false } } });
  const middleOf = (selector) => page.evaluate((s) => {
    const box = document.querySelector(s).getBoundingClientRect();
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  }, selector);
  const key = await middleOf('#key');
  const tokenPrefix = await page.evaluate(() => $('key').placeholder.replace('…', ''));
  await page.evaluate((subject) => {
    $('login').hidden = true;
    mine = [{ id: 1, subject, projectName: 'Interní', due: null }];
    render();
  }, subjectOf(0));
  return { key, tokenPrefix, refresh: await middleOf('#btn-refresh'), firstTask: await middleOf('#list .entry .info') };
}

// One task for each hostile description, and last a harmless one: by the time its request arrives, the last
// hostile description has been shown while the list was refreshed and drawn again. Every task's own request
// answers with its description.
function scriptTasks(fake) {
  const descriptions = [...HOSTILE, { name: 'harmless', html: '<p>Konec</p>' }];
  const issues = descriptions.map(({ html }, i) => ({
    id: FIRST_ID + i, subject: subjectOf(i), projectId: 1, dueDate: null, statusId: 2, closedAt: null, description: html,
  }));
  fake.script(issues.map((issue) => ({
    method: 'GET', path: `/v1/api/issues/${issue.id}`, replies: [{ body: { issue: { ...issue, meta: { status: 'open' } } } }],
  })));
  return issues.map((issue, i) => ({ issue, name: descriptions[i].name }));
}

// From now on the service lists this one task as the user's open tasks.
function listOnly(fake, issue) {
  fake.script([{ method: 'GET', path: '/v1/api/issues', replies: [{ body: { issues: [issue], meta: { totalCount: 1 } } }] }]);
}

const requested = (fake, pathStart, since = 0) => fake.log().slice(since).some((r) => r.path.startsWith(pathStart));

test('opened one after another as task details, the hostile descriptions run nothing in the widget', async () => {
  const where = await controls();
  const fake = await startFakeService({ port: Number(process.env.KAVRINO_FAKE_SERVICE_PORT) });
  const dataHome = mkdtempSync(path.join(tmpdir(), 'kavrino-e2e-'));
  const widget = startWidget({ env: { XDG_DATA_HOME: dataHome } });
  after(async () => {
    await widget.stop();
    await fake.close();
    x('secret-tool', 'clear', 'service', 'cz.fendal.kavrino-widget', 'account', 'api-key');
    rmSync(dataHome, { recursive: true, force: true });
  });
  const tasks = scriptTasks(fake);
  listOnly(fake, tasks[0].issue);

  const window = geometry(await waitFor(() => findMainWindow(widget.child.pid), { what: 'the widget window' }));
  const click = (point) => clickAt({ x: window.x + point.x, y: window.y + point.y });

  // Sign in; the page may still be loading, so type again until the key reaches the service.
  await waitFor(async () => {
    click(where.key);
    x('xdotool', 'key', 'ctrl+a');
    x('xdotool', 'type', '--delay', '5', `${where.tokenPrefix}e2e-hostile`);
    x('xdotool', 'key', 'Return');
    return waitFor(() => requested(fake, '/v1/api/users/current'), { timeout: 2000, what: 'the key check' });
  }, { timeout: 30000, what: 'the sign-in' });
  await waitFor(() => requested(fake, '/v1/time_entries.json'), { what: 'the first refresh' });

  // Each task alone in the list, at the first row: the refresh button asks for the list again, and the click on
  // the row opens the task. A click that came before the list was drawn anew closed the task before; clicking
  // again opens this one.
  for (const { issue, name } of tasks) {
    listOnly(fake, issue);
    const since = fake.log().length;
    click(where.refresh);
    await waitFor(() => requested(fake, '/v1/time_entries.json', since), { what: `the refresh for ${name}` });
    await waitFor(async () => {
      click(where.firstTask);
      return waitFor(() => requested(fake, `/v1/api/issues/${issue.id}?`), { timeout: 3000, what: name });
    }, { timeout: 20000, what: `the detail of ${name}` });
  }
  assert.deepEqual(fake.log().filter((r) => r.path.includes('/xss/')).map((r) => r.path), []);
});
