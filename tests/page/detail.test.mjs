// A task's detail under its row: the detail block in each of its states, and opening, closing, the close
// of the task and the browser link through clicks on the list.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { callsOf, knowOwnKey, release, serve, settle, startedUp, usePage } from './harness.mjs';

const open = usePage();
const NOW = Date.parse('2025-03-05T09:00:00Z');
const ME = { id: 42, name: 'Eva Malá' };
const A = { id: 81811, subject: 'Katalog rostlin', projectName: 'Zahradnictví', due: null };
const B = { id: 81812, subject: 'Export faktur', projectName: 'Autoservis', due: null };
const ISSUE = { subject: 'Katalog rostlin', projectId: 900, statusId: 2, dueDate: null, closedAt: null,
  description: '<p>Připravit <b>podklady</b></p><p><br></p>', meta: { status: 'open' } };
const ANSWER = { value: { issue: ISSUE } };

// The detail block of task 7 with the given detail entry, close confirmation and task record, as the parts
// a person sees: each body line with its class and text, and each button with its icon and text.
function shownDetail(page, { entry, asking = false, task = {} }) {
  return page.evaluate(({ entry, asking, task }) => {
    session.details.clear();
    if (entry) session.details.set(7, entry);
    session.confirmClose = asking ? 7 : null;
    $('list').innerHTML = detailHtml({ id: 7, ...task });
    const [detail] = $('list').children;
    const [buttons] = detail.querySelectorAll('.detail-btns');
    const parsed = (html) => Object.assign(document.createElement('template'), { innerHTML: html }).innerHTML;
    const icon = (button) => Object.keys(ICON).find((name) => button.firstElementChild?.outerHTML === parsed(ICON[name]));
    return {
      body: [...detail.children].filter((el) => el !== buttons)
        .map((el) => [el.className, el.className === 'desc' ? el.innerHTML : el.textContent]),
      buttons: [...buttons.children].map((b) => [b.className, b.dataset.act, icon(b), b.textContent]),
    };
  }, { entry, asking, task });
}

const CLOSE = ['btn', 'close', 'check', 'Uzavřít'];
const OPEN = ['btn', 'open', 'ext', 'Kavrinově'];

describe('detail block', () => {
  const cases = [
    ['loading', {}, [['muted', 'Načítám popis…']], [CLOSE, OPEN]],
    ['failed, the error shown as text', { entry: { error: 'Popis se nenačetl: <img src=x onerror=alert(1)>' } },
      [['err', 'Popis se nenačetl: <img src=x onerror=alert(1)>']], [CLOSE, OPEN]],
    ['loaded, with the status name as text and the description as markup',
      { entry: { html: '<p>Zadání <b>tučně</b></p>', status: 'Řeší se <i>hned</i>', closed: false } },
      [['muted', 'Stav: Řeší se <i>hned</i>'], ['desc', '<p>Zadání <b>tučně</b></p>']], [CLOSE, OPEN]],
    ['loaded, a status without a name has no line', { entry: { html: '<p>a</p>', status: '', closed: false } },
      [['desc', '<p>a</p>']], [CLOSE, OPEN]],
    ['loaded without a description', { entry: { html: '', status: 'Nový', closed: false } },
      [['muted', 'Stav: Nový'], ['muted', 'Úkol nemá popis.']], [CLOSE, OPEN]],
    ['asking for the confirmation', { entry: { html: '', status: '', closed: false }, asking: true },
      [['muted', 'Úkol nemá popis.']], [['btn danger', 'close', 'check', 'Opravdu uzavřít?'], OPEN]],
    ['a closed task by its detail has no close button', { entry: { html: '', status: 'Uzavřeno', closed: true } },
      [['muted', 'Stav: Uzavřeno'], ['muted', 'Úkol nemá popis.']], [OPEN]],
    ['a closed task by its record has no close button', { task: { closed: true } },
      [['muted', 'Načítám popis…']], [OPEN]],
    ['a closed failed detail has no close button', { entry: { error: 'Popis se nenačetl: x', closed: true } },
      [['err', 'Popis se nenačetl: x']], [OPEN]],
  ];
  test('shows the state of the description and the buttons that apply', async () => {
    const { page } = await open();
    for (const [name, given, body, buttons] of cases) {
      assert.deepEqual(await shownDetail(page, given), { body, buttons }, name);
    }
  });
});

// A signed-in page showing A and B in "Moje úkoly" (or the stored tab and pins), with the service's status
// names; `routes` answers its requests (see serve). The start-up's refresh, unanswered, leaves its error in
// the status line; the line starts empty.
async function openList(routes, stored = {}) {
  const { page } = await open({ shell: { has_key: { value: true } }, stored: JSON.stringify({ me: ME, ...stored }), now: NOW });
  await startedUp(page);
  await knowOwnKey(page);
  await serve(page, [...routes, ['POST /time_entries.json', { value: {} }]]);
  await settle(page);
  await page.evaluate((tasks) => {
    session.mine = tasks;
    statuses.set(2, 'Řeší se');
    statuses.set(8, 'Zavřeno');
    render();
    setStatus('');
  }, [A, B]);
  return page;
}

const entry = (t) => `#list .entry[data-id="${t.id}"]`;

function openEntries(page) {
  return page.evaluate(() => [...document.querySelectorAll('#list .entry.open')].map((e) => Number(e.dataset.id)));
}

// What the open detail shows: its body lines and its buttons' texts.
function detailOf(page, t) {
  return page.evaluate((selector) => {
    const detail = document.querySelector(`${selector} .detail`);
    if (!detail) return null;
    return {
      body: [...detail.children].filter((el) => !el.matches('.detail-btns'))
        .map((el) => (el.matches('.desc') ? el.innerHTML : el.textContent)),
      buttons: [...detail.querySelectorAll('.detail-btns button')].map((b) => b.textContent),
    };
  }, entry(t));
}

async function taskRequests(page, t) {
  await settle(page);
  return (await callsOf(page, 'api')).filter((c) => c.args.path === `/api/issues/${t.id}?without_journals=1`).length;
}

const LOADED = { body: ['Stav: Řeší se', '<p>Připravit <b>podklady</b></p>'], buttons: ['Uzavřít', 'Kavrinově'] };

describe('opening a detail', () => {
  test('one detail is open at a time; its subject or chevron closes it again', async () => {
    const page = await openList([['GET /api/issues/', ANSWER]]);
    await page.click(`${entry(A)} .info`);
    assert.deepEqual(await openEntries(page), [A.id]);
    await page.click(`${entry(B)} .chev`);
    assert.deepEqual(await openEntries(page), [B.id]);
    await page.click(`${entry(B)} .info`);
    assert.deepEqual(await openEntries(page), []);
    await page.click(`${entry(A)} .chev`);
    await page.click(`${entry(A)} .chev`);
    assert.deepEqual(await openEntries(page), []);
  });

  test('a loaded detail comes from memory at every later opening, also after a redraw', async () => {
    const page = await openList([['GET /api/issues/', ANSWER]]);
    await page.click(`${entry(A)} .chev`);
    await settle(page);
    assert.deepEqual(await detailOf(page, A), LOADED);
    await page.click(`${entry(A)} .chev`);
    await page.evaluate(() => render());
    await page.click(`${entry(A)} .chev`);
    assert.deepEqual(await detailOf(page, A), LOADED);
    assert.equal(await taskRequests(page, A), 1);
  });

  test('a failed detail shows its error until the next opening has its answer', async () => {
    const page = await openList([['GET /api/issues/', { error: 'HTTP 500: <b>chyba</b>' }]]);
    await page.click(`${entry(A)} .chev`);
    const failed = { body: ['Popis se nenačetl: HTTP 500: <b>chyba</b>'], buttons: ['Uzavřít', 'Kavrinově'] };
    await settle(page);
    assert.deepEqual(await detailOf(page, A), failed);

    await serve(page, [['GET /api/issues/', { hold: 'issue' }]]);
    await page.click(`${entry(A)} .chev`);
    await page.click(`${entry(A)} .chev`);
    assert.deepEqual(await detailOf(page, A), failed);
    await release(page, 'issue', ANSWER);
    await settle(page);
    assert.deepEqual(await detailOf(page, A), LOADED);
    assert.equal(await taskRequests(page, A), 2);
  });

  test('an answer without the task fails the detail as unreadable', async () => {
    const page = await openList([['GET /api/issues/', { value: { issues: [] } }]]);
    await page.click(`${entry(A)} .chev`);
    await settle(page);
    assert.deepEqual((await detailOf(page, A)).body, ['Popis se nenačetl: Nečitelná odpověď služby']);
  });

  test('an answer that comes after its detail was closed is kept without drawing the list again', async () => {
    const page = await openList([['GET /api/issues/', { hold: 'issue' }]]);
    await page.click(`${entry(A)} .chev`);
    assert.deepEqual(await detailOf(page, A), { body: ['Načítám popis…'], buttons: ['Uzavřít', 'Kavrinově'] });
    await page.click(`${entry(A)} .chev`);
    await page.evaluate(() => { $('list').firstElementChild.dataset.drawn = 'before'; });
    await release(page, 'issue', ANSWER);
    await settle(page);
    assert.equal(await page.evaluate(() => $('list').firstElementChild.dataset.drawn), 'before');
    await page.click(`${entry(A)} .chev`);
    assert.deepEqual(await detailOf(page, A), LOADED);
    assert.equal(await taskRequests(page, A), 1);
  });

  test('a status that the status names lack shows no status line; a missing description shows so', async () => {
    const page = await openList([
      [`GET /api/issues/${A.id}`, { value: { issue: { ...ISSUE, statusId: 99 } } }],
      [`GET /api/issues/${B.id}`, { value: { issue: { ...ISSUE, description: '<img src=x><p>&nbsp;</p>' } } }],
    ]);
    await page.click(`${entry(A)} .chev`);
    await settle(page);
    assert.deepEqual((await detailOf(page, A)).body, ['<p>Připravit <b>podklady</b></p>']);
    await page.click(`${entry(B)} .chev`);
    await settle(page);
    assert.deepEqual((await detailOf(page, B)).body, ['Stav: Řeší se', 'Úkol nemá popis.']);
  });

  test('the open detail is scrolled into view, the least way', async () => {
    const page = await openList([['GET /api/issues/', ANSWER]]);
    const tasks = Array.from({ length: 30 }, (_, i) => ({ id: 1000 + i, subject: `Úkol ${i}`, projectName: 'P', due: null }));
    await page.evaluate((list) => { session.mine = list; render(); }, tasks);
    const last = tasks.at(-1);
    await page.click(`${entry(last)} .chev`);
    await settle(page);
    const box = await page.evaluate((selector) => {
      const list = $('list').getBoundingClientRect();
      const shown = document.querySelector(selector).getBoundingClientRect();
      return { below: shown.bottom - list.bottom, above: list.top - shown.top, scrolled: $('list').scrollTop };
    }, entry(last));
    assert.ok(box.below <= 1 && box.above <= 0 && box.scrolled > 0, JSON.stringify(box));
  });
});

function closeButton(page, t) {
  return page.evaluate((selector) => {
    const button = document.querySelector(`${selector} [data-act="close"]`);
    return button && { text: button.textContent, danger: button.classList.contains('danger') };
  }, entry(t));
}

async function closeRequests(page) {
  await settle(page);
  return (await callsOf(page, 'api')).filter((c) => c.args.method === 'PUT').map((c) => [c.args.path, c.args.body]);
}

const IDLE = { text: 'Uzavřít', danger: false };
const ASKING = { text: 'Opravdu uzavřít?', danger: true };

describe('closing a task', () => {
  test('the first click asks; opening or closing any detail in between takes the question back', async () => {
    const page = await openList([['GET /api/issues/', ANSWER], ['PUT /issues/', { value: null }]]);
    await page.click(`${entry(A)} .chev`);
    await page.click(`${entry(A)} [data-act="close"]`);
    assert.deepEqual(await closeButton(page, A), ASKING);
    await page.evaluate(() => render());
    assert.deepEqual(await closeButton(page, A), ASKING, 'the question survives a redraw');

    await page.click(`${entry(B)} .chev`);
    await page.click(`${entry(A)} .chev`);
    assert.deepEqual(await closeButton(page, A), IDLE, 'another detail was opened');
    await page.click(`${entry(A)} [data-act="close"]`);
    await page.click(`${entry(A)} .info`);
    await page.click(`${entry(A)} .info`);
    assert.deepEqual(await closeButton(page, A), IDLE, 'the detail was closed and opened');
    assert.deepEqual(await closeRequests(page), []);

    await page.click(`${entry(A)} [data-act="close"]`);
    await page.click(`${entry(A)} [data-act="close"]`);
    assert.deepEqual(await closeRequests(page), [[`/issues/${A.id}.json`, { issue: { statusId: 8 } }]]);
  });

  test('in "Moje úkoly" a closed task leaves the list with its detail', async () => {
    const page = await openList([['GET /api/issues/', ANSWER], ['PUT /issues/', { value: null }]]);
    await page.click(`${entry(A)} .chev`);
    await page.click(`${entry(A)} [data-act="close"]`);
    await page.click(`${entry(A)} [data-act="close"]`);
    await settle(page);
    assert.deepEqual(await page.evaluate(() => ({
      mine: session.mine.map((t) => t.id), shown: [...document.querySelectorAll('#list .entry')].map((e) => Number(e.dataset.id)),
      openId: session.openId, count: $('count-mine').textContent, status: $('status').textContent, err: $('status').classList.contains('err'),
    })), { mine: [B.id], shown: [B.id], openId: null, count: '1', status: 'Úkol uzavřen', err: false });
  });

  test('a detail opened while the close was under way stays open when the close is done', async () => {
    const page = await openList([['GET /api/issues/', ANSWER], ['PUT /issues/', { hold: 'close' }]]);
    await page.click(`${entry(A)} .chev`);
    await page.click(`${entry(A)} [data-act="close"]`);
    await page.click(`${entry(A)} [data-act="close"]`);
    await page.click(`${entry(B)} .chev`);
    await release(page, 'close');
    await settle(page);
    assert.deepEqual(await openEntries(page), [B.id]);
    assert.deepEqual(await page.evaluate(() => session.mine.map((t) => t.id)), [B.id]);
  });

  test('in the pinned tab a closed pin stays, marked closed, its detail open without the close button', async () => {
    const pin = { ...A, projectId: 900, closed: false, resolved: false };
    const page = await openList([['GET /api/issues/', ANSWER], ['PUT /issues/', { value: null }]],
      { tab: 'pinned', pinned: [pin] });
    await page.click(`${entry(A)} .chev`);
    await page.click(`${entry(A)} [data-act="close"]`);
    await page.click(`${entry(A)} [data-act="close"]`);
    await settle(page);
    assert.deepEqual(await detailOf(page, A),
      { body: ['Stav: Zavřeno', '<p>Připravit <b>podklady</b></p>'], buttons: ['Kavrinově'] });
    assert.match(await page.textContent(`${entry(A)} .meta`), /uzavřeno$/);
    const stored = await page.evaluate((key) => JSON.parse(localStorage.getItem(key)).pinned, 'kw:v1');
    assert.deepEqual(stored, [{ ...pin, closed: true }]);
    assert.deepEqual(await page.evaluate(() => session.mine.map((t) => t.id)), [B.id]);
  });

  test('a closed task whose detail failed and whose status has no name reads "Uzavřeno"', async () => {
    const page = await openList([['GET /api/issues/', { error: 'HTTP 502: x' }], ['PUT /issues/', { value: null }]],
      { tab: 'pinned', pinned: [A] });
    await page.evaluate(() => statuses.delete(8));
    await page.click(`${entry(A)} .chev`);
    await page.click(`${entry(A)} [data-act="close"]`);
    await page.click(`${entry(A)} [data-act="close"]`);
    await settle(page);
    assert.deepEqual(await page.evaluate((id) => session.details.get(id), A.id),
      { error: 'Popis se nenačetl: HTTP 502: x', closed: true, status: 'Uzavřeno' });
    assert.deepEqual(await detailOf(page, A), { body: ['Popis se nenačetl: HTTP 502: x'], buttons: ['Kavrinově'] });
  });

  test('a failed close says so and changes nothing; two more clicks try again', async () => {
    const page = await openList([['GET /api/issues/', ANSWER], ['PUT /issues/', { error: 'HTTP 500: <b>x</b>' }]]);
    await page.click(`${entry(A)} .chev`);
    await page.click(`${entry(A)} [data-act="close"]`);
    await page.click(`${entry(A)} [data-act="close"]`);
    await settle(page);
    assert.deepEqual(await page.evaluate(() => ({
      mine: session.mine.map((t) => t.id), openId: session.openId, status: $('status').textContent, err: $('status').classList.contains('err'),
    })), { mine: [A.id, B.id], openId: A.id, status: 'Uzavření selhalo: HTTP 500: <b>x</b>', err: true });
    assert.deepEqual(await closeButton(page, A), IDLE);
    await page.click(`${entry(A)} [data-act="close"]`);
    await page.click(`${entry(A)} [data-act="close"]`);
    assert.equal((await closeRequests(page)).length, 2);
  });

  test('closing the task whose stopwatch runs logs its time before the close is sent', async () => {
    const running = { id: A.id, subject: A.subject, projectName: A.projectName, start: NOW - 120e3 };
    const page = await openList([['GET /api/issues/', ANSWER], ['PUT /issues/', { hold: 'close' }]], { running });
    await page.click(`${entry(A)} .chev`);
    await page.click(`${entry(A)} [data-act="close"]`);
    await page.click(`${entry(A)} [data-act="close"]`);
    await page.waitForFunction(() => window.__fake.held.close?.length === 1);
    const writes = (await callsOf(page, 'api')).filter((c) => c.args.method !== 'GET')
      .map((c) => [c.args.method, c.args.body.timeEntry?.issueId ?? c.args.body.issue.statusId]);
    assert.deepEqual(writes, [['POST', A.id], ['PUT', 8]]);
    assert.deepEqual(await page.evaluate(() => [state.running, state.last.id]), [null, A.id]);
    await release(page, 'close');
  });
});

describe('opening in the browser', () => {
  test('the detail\'s button opens the task\'s page; a failure shows nothing', async () => {
    const page = await openList([['GET /api/issues/', ANSWER], ['open_url', { error: 'nepovolena adresa' }]]);
    await page.click(`${entry(A)} .chev`);
    await page.click(`${entry(A)} [data-act="open"]`);
    await settle(page);
    const base = await page.evaluate(() => KAVR);
    assert.deepEqual((await callsOf(page, 'open_url')).map((c) => c.args), [{ url: `${base}/tasks/${A.id}` }]);
    assert.equal(await page.textContent('#status'), '');
  });
});
