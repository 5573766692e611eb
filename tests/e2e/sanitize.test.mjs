// The hostile task descriptions of the page tests, each opened as a task's detail in the real widget (its
// WebKitGTK, its content-security policy) by a click, as a person would, and drawn there: none of them runs
// anything. This proves the page's policy and its sanitiser together in the widget; the page suite, with its
// positive control, proves the sanitiser alone.
import { after } from 'node:test';
import assert from 'node:assert/strict';

import { HOSTILE } from '../page/fixtures/hostile-descriptions.mjs';
import { usePage } from '../page/harness.mjs';
import { forgetStoredToken, journey, useScene } from './lib/journey.mjs';
import { findNode, shownText } from './lib/page.mjs';
import { signedIn } from './lib/steps.mjs';
import { waitFor } from './lib/widget.mjs';

const open = usePage();
const scene = useScene();
after(forgetStoredToken);
const FIRST_ID = 700001;
const subjectOf = (i) => `Popis ${String(i + 1).padStart(2, '0')}`;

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

const requested = (fake, pathStart) => fake.log().some((r) => r.path.startsWith(pathStart));

// Each task alone in the list: the refresh button asks for the list again, and once the list shows the task,
// one click on its row opens it. The next task comes once this one's description is drawn, so that each one is
// shown in the widget; the last, harmless one gives the last hostile one the time that the others had.
journey('opened one after another as task details, the hostile descriptions run nothing in the widget', async ({ launch }) => {
  const fake = scene.service();
  const tasks = await scriptTasks(fake);
  const { page } = await signedIn(launch);
  const refresh = await page.control('btn-refresh');

  for (const { issue, name, word } of tasks) {
    listOnly(fake, issue);
    page.click(refresh);
    // The list is drawn anew after the refresh's last answer; the row comes with it. A description of many
    // nested elements takes the screen reader's view seconds to read, the one before too.
    const row = await page.until((nodes) => findNode(nodes, (n) => n.text === issue.subject), `the row of ${name}`,
      90000);
    page.click(row);
    await waitFor(() => requested(fake, `/v1/api/issues/${issue.id}?`), { what: `the detail of ${name} asked for` });
    await page.until((nodes) => detailText(nodes, issue.subject)?.includes(word), `the description of ${name} drawn`, 90000);
  }
  assert.deepEqual(scene.log().filter((r) => r.path.includes('/xss/')).map((r) => r.path), []);
});
