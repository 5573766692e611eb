// The hostile task descriptions of the page tests, each opened as a task's detail in the real widget (its
// WebKitGTK, its content-security policy) by a click, as a person would, and drawn there: none of them runs
// anything. This proves the page's policy and its sanitiser together in the widget; the page suite, with its
// positive control, proves the sanitiser alone.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { startFakeService } from '../fake-service/index.mjs';
import { HOSTILE } from '../page/fixtures/hostile-descriptions.mjs';
import { usePage } from '../page/harness.mjs';
import { startWidget, waitFor, findMainWindow, geometry, clickAt, x } from './lib/widget.mjs';
import { ACCESSIBLE, pageOf, shownText } from './lib/page.mjs';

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
    session.mine = [{ id: 1, subject, projectName: 'Interní', due: null }];
    render();
  }, subjectOf(0));
  return { key, tokenPrefix, refresh: await middleOf('#btn-refresh'), firstTask: await middleOf('#list .entry .info') };
}

// A word that the detail draws of each description: the longest word of one of the texts that the page's
// sanitiser keeps (the page suite checks those against fixed results), the detail's own line for a
// description of nothing, '' when only markup without text is kept. Without the policy: under it, Chromium
// reports every handler attribute that the sanitiser's inert document parses, though none runs there.
async function drawnWords(descriptions) {
  const { page } = await open({ bypassCSP: true });
  return page.evaluate((htmls) => htmls.map((html) => {
    const kept = sanitize(html);
    if (kept === '') return 'Úkol nemá popis.';
    const parsed = new DOMParser().parseFromString(kept, 'text/html');
    const walker = parsed.createTreeWalker(parsed.body, NodeFilter.SHOW_TEXT);
    let longest = '';
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (const word of node.data.split(/\s+/)) if (word.length > longest.length) longest = word;
    }
    return longest;
  }), descriptions.map((d) => d.html));
}

// The text below the status line of the open task's detail, as a screen reader reads it; null while the task's
// detail is not drawn.
function detailText(nodes, subject) {
  const lines = shownText(nodes).split('\n');
  const row = lines.indexOf(subject);
  const status = lines.findIndex((line, i) => i > row && line.startsWith('Stav: '));
  return row >= 0 && status > row ? lines.slice(status + 1).join('\n') : null;
}

// One task for each hostile description, and last a harmless one. Every task's own request answers with its
// description; `word` is what its detail draws.
async function scriptTasks(fake) {
  const descriptions = [...HOSTILE, { name: 'harmless', html: '<p>Konec</p>' }];
  const words = await drawnWords(descriptions);
  const issues = descriptions.map(({ html }, i) => ({
    id: FIRST_ID + i, subject: subjectOf(i), projectId: 1, dueDate: null, statusId: 2, closedAt: null, description: html,
  }));
  fake.script(issues.map((issue) => ({
    method: 'GET', path: `/v1/api/issues/${issue.id}`, replies: [{ body: { issue: { ...issue, meta: { status: 'open' } } } }],
  })));
  return issues.map((issue, i) => ({ issue, name: descriptions[i].name, word: words[i] }));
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
  const widget = startWidget({ env: { ...ACCESSIBLE, XDG_DATA_HOME: dataHome } });
  const page = pageOf(widget.child.pid);
  after(async () => {
    await widget.stop();
    await fake.close();
    x('secret-tool', 'clear', 'service', 'cz.fendal.kavrino-widget', 'account', 'api-key');
    rmSync(dataHome, { recursive: true, force: true });
  });
  const tasks = await scriptTasks(fake);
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
  // again opens this one. The next task comes once this one's description is drawn, so that each one is shown
  // in the widget; the last, harmless one gives the last hostile one the time that the others had.
  for (const { issue, name, word } of tasks) {
    listOnly(fake, issue);
    const since = fake.log().length;
    click(where.refresh);
    await waitFor(() => requested(fake, '/v1/time_entries.json', since), { what: `the refresh for ${name}` });
    await waitFor(async () => {
      click(where.firstTask);
      return waitFor(() => requested(fake, `/v1/api/issues/${issue.id}?`), { timeout: 3000, what: name });
    }, { timeout: 20000, what: `the detail of ${name}` });
    // A description of many nested elements takes the screen reader's view seconds to read.
    await page.until((nodes) => detailText(nodes, issue.subject)?.includes(word), `the description of ${name} drawn`, 90000);
  }
  assert.deepEqual(fake.log().filter((r) => r.path.includes('/xss/')).map((r) => r.path), []);
});
