// The time-entry queue and the note panel: order, one write at a time, failures kept, nothing lost when the
// page ends at any moment.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { STORE_KEY, callsOf, knowOwnKey, release, serve, settle, startedUp, storedText, usePage } from './harness.mjs';

const open = usePage();
const NOW = Date.parse('2025-03-05T09:00:00Z'); // 10:00 in Prague
const ME = { id: 42, name: 'Eva Malá' };
const TASK = { id: 81811, subject: 'Katalog', projectName: 'Zahradnictví', due: null };

function entry(issueId, hours, spentOn = '2025-03-05', userId = ME.id) {
  return { issueId, hours, spentOn, activityId: 5, comments: '', subject: `Úkol ${issueId}`, userId };
}

async function openSignedIn(stored = {}) {
  const { page } = await open({ shell: {}, stored: JSON.stringify({ me: ME, ...stored }), now: NOW });
  await startedUp(page);
  await knowOwnKey(page);
  await page.evaluate((task) => { session.mine = [task]; render(); }, TASK);
  return page;
}

async function posted(page) {
  await settle(page);
  return (await callsOf(page, 'api')).filter((c) => c.args.method === 'POST').map((c) => c.args.body.timeEntry.issueId);
}

function status(page) {
  return page.evaluate(() => ({ text: $('status').textContent, err: $('status').classList.contains('err') }));
}

function queued(page) {
  return page.evaluate(() => state.queue.map((e) => e.issueId));
}

// Signs in through the panel against a service that accepts every write and holds nothing else.
async function signInAs(page, key, user) {
  await serve(page, [['set_key', { value: { user } }], ['POST', { value: {} }], ['GET', { value: {} }], ['gql', { value: { me: {} } }]]);
  await page.fill('#key', key);
  await page.press('#key', 'Enter');
  await page.waitForFunction(() => $('login').hidden && !$('btn-login').disabled);
  await settle(page);
}

describe('queue', () => {
  test('an unreachable service keeps every entry in its order; the next flush tries them again, oldest first', async () => {
    const page = await openSignedIn({ queue: [entry(1, 0.5), entry(2, 0.25), entry(3, 1)] });
    await serve(page, [['POST', { error: 'Nelze se spojit s Kavrino (Connection refused)' }]]);
    await page.evaluate(() => flushQueue());
    assert.deepEqual(await posted(page), [1, 2, 3]);
    assert.deepEqual(await status(page), { text: 'Čeká na zápis: 3', err: true });
    assert.deepEqual(JSON.parse(await storedText(page)).queue.map((e) => e.issueId), [1, 2, 3]);

    await serve(page, [['POST /time_entries.json', { value: {} }]]);
    await page.evaluate(() => { window.__fake.calls.length = 0; return flushQueue(); });
    assert.deepEqual(await posted(page), [1, 2, 3]);
    assert.deepEqual(await queued(page), []);
    assert.deepEqual(await status(page), { text: 'Zapsáno 1:00 h', err: false });
  });

  test('a failed first entry stays while the second is written; the status ends with the second', async () => {
    const page = await openSignedIn({ queue: [entry(1, 0.016), entry(2, 0.001)] });
    await page.evaluate(() => {
      window.__fake.respond = (cmd, args) => (args.body?.timeEntry?.issueId === 1 ? { error: 'HTTP 422: x' } : { value: {} });
    });
    await page.evaluate(() => flushQueue());
    await settle(page);
    assert.deepEqual(await queued(page), [1]);
    assert.deepEqual(await status(page), { text: 'Zapsáno 4 s', err: false });
  });

  test('one write at a time; an entry added during a flush waits for the next one', async () => {
    const page = await openSignedIn({ queue: [entry(1, 0.5), entry(2, 0.5)] });
    await serve(page, [['POST', { hold: 'write' }]]);
    await page.evaluate(() => { flushQueue(); });
    assert.deepEqual(await posted(page), [1]);
    await page.evaluate((e) => enqueue(e), entry(3, 0.5));
    assert.deepEqual(await queued(page), [1, 2, 3]);
    await release(page, 'write', { value: {} });
    assert.deepEqual(await posted(page), [1, 2]);
    await release(page, 'write', { value: {} });
    await settle(page);
    assert.deepEqual(await posted(page), [1, 2], 'the running flush does not take the new entry');
    assert.deepEqual(await queued(page), [3]);

    await page.evaluate(() => { flushQueue(); });
    await release(page, 'write', { value: {} });
    assert.deepEqual(await posted(page), [1, 2, 3]);
    await settle(page);
    assert.deepEqual(await queued(page), []);
  });

  test("written entries of today raise the day's total; one dated yesterday does not", async () => {
    const page = await openSignedIn({ queue: [entry(1, 0.5, '2025-03-04'), entry(2, 0.25)] });
    await serve(page, [['POST', { value: {} }]]);
    await page.evaluate(() => { Object.assign(session, { todayHours: 1, todayOn: isoDay() }); return flushQueue(); });
    await settle(page);
    assert.equal(await page.evaluate(() => session.todayHours), 1.25);
    assert.equal(await page.evaluate(() => $('today').textContent), 'Dnes 1:15 h');
  });

  test("the day's total adds a written run without losing its last minute", async () => {
    const page = await openSignedIn({ running: { ...TASK, start: NOW - (2 * 3600 + 3 * 60) * 1000 } });
    await serve(page, [['POST', { value: {} }]]);
    await page.evaluate(() => { Object.assign(session, { todayHours: 4.1, todayOn: isoDay() }); return stop(); });
    await page.waitForFunction(() => $('status').textContent !== '');
    assert.deepEqual(await page.evaluate(() => [$('status').textContent, $('today').textContent]), ['Zapsáno 2:03 h', 'Dnes 6:09 h']);
  });

  // A damaged element between two entries of the signed-in user, and what the status line then says.
  const DAMAGED = [['null', null], ['a number', 7], ['a text', 'x'], ['a list', [1]],
    ['an object without a task', { hours: 0.5, spentOn: '2025-03-05', activityId: 5, comments: '', userId: ME.id }]];
  for (const [name, damaged] of DAMAGED) {
    test(`${name} in the stored queue is dropped: both entries around it are written once, and never counted`, async () => {
      const page = await openSignedIn({ queue: [entry(1, 0.5), damaged, entry(2, 0.25)] });
      assert.deepEqual(await queued(page), [1, 2]);
      await serve(page, [['POST', { error: 'Nelze se spojit s Kavrino (Connection refused)' }]]);
      await page.evaluate(() => flushQueue());
      assert.deepEqual(await status(page), { text: 'Čeká na zápis: 2', err: true });
      await page.evaluate(async () => { await logout(); await flushQueue(); });
      assert.deepEqual(await status(page), { text: 'Čeká na zápis: 2', err: true }, 'signed out, every entry counts');

      await page.evaluate(() => { window.__fake.calls.length = 0; });
      await signInAs(page, 'kvrn_eva', { id: ME.id, fmtLong: ME.name });
      await page.waitForFunction(() => state.queue.length === 0);
      assert.deepEqual(await posted(page), [1, 2]);
      assert.deepEqual(await status(page), { text: 'Zapsáno 0:15 h', err: false });
    });
  }

  test('the stopped run and its entry reach storage in the same write', async () => {
    for (const askNote of [false, true]) {
      const page = await openSignedIn({ askNote, running: { ...TASK, start: NOW - 60e3 } });
      await serve(page, [['POST', { hold: 'write' }]]);
      const writes = await page.evaluate(async (key) => {
        const seen = [];
        const setItem = Storage.prototype.setItem;
        Storage.prototype.setItem = function (k, v) { if (k === key) seen.push(JSON.parse(v)); return setItem.call(this, k, v); };
        await stop();
        Storage.prototype.setItem = setItem;
        return seen;
      }, STORE_KEY);
      assert.ok(writes.length > 0);
      for (const w of writes) {
        const kept = w.running !== null || w.queue.length === 1 || w.pendingNote?.issueId === TASK.id;
        assert.ok(kept, `a write without the run: ${JSON.stringify(w)}`);
      }
      // What a reload finds: the stopwatch stopped, and the run's entry waiting to be written or noted.
      const last = writes.at(-1);
      const entryKept = last.queue.some((e) => e.issueId === TASK.id) || last.pendingNote?.issueId === TASK.id;
      assert.ok(last.running === null && entryKept, `the last write, askNote ${askNote}: ${JSON.stringify(last)}`);
    }
  });
});

describe('whose time', () => {
  // The token that writes an entry is the one stored by the sign-in before it.
  async function writers(page) {
    let user = null;
    const order = [];
    for (const c of await callsOf(page)) {
      if (c.cmd === 'set_key') user = c.args.key;
      if (c.args?.method === 'POST') order.push([c.args.body.timeEntry.issueId, user]);
    }
    return order;
  }

  test("an entry is written only with its own user's token; one stored without a user goes to whoever signs in next",
    async () => {
      const { userId: _, ...withoutUser } = entry(2, 0.25);
      const { page } = await open({ shell: {}, stored: JSON.stringify({ queue: [withoutUser, entry(1, 0.5)] }), now: NOW });
      await startedUp(page);
      await signInAs(page, 'kvrn_jan', { id: 43, fmtLong: 'Jan Novák' });
      await page.evaluate(() => refresh());
      await settle(page);
      assert.deepEqual(await writers(page), [[2, 'kvrn_jan']]);
      assert.deepEqual(await page.evaluate(() => state.queue.map((e) => [e.issueId, e.userId])), [[1, ME.id]]);

      await page.evaluate(() => logout());
      await signInAs(page, 'kvrn_eva', { id: ME.id, fmtLong: ME.name });
      assert.deepEqual(await writers(page), [[2, 'kvrn_jan'], [1, 'kvrn_eva']]);
      assert.deepEqual(await queued(page), []);
    });

  // Jana (ME) leaves her note panel open: from her sign-out, or as the start restores it.
  const OPEN_NOTES = [
    ['opened by her sign-out', { me: ME, askNote: true, running: { ...TASK, start: NOW - 1800e3 } },
      (page) => page.evaluate(() => logout())],
    ['restored at start', { askNote: true, pendingNote: { ...entry(TASK.id, 0.5), subject: TASK.subject } }, () => {}],
  ];
  for (const [name, stored, leave] of OPEN_NOTES) {
    test(`another user's sign-in over her note panel ${name}: it closes, and her entry waits for her`, async () => {
      const { page } = await open({ shell: { has_key: { value: true } }, stored: JSON.stringify(stored), now: NOW });
      await startedUp(page);
      await leave(page);
      await page.waitForFunction(() => !$('note').hidden);
      await page.fill('#note-text', 'Petrův text');
      await signInAs(page, 'kvrn_petr', { id: 43, fmtLong: 'Petr Dvořák' });
      assert.deepEqual(await page.evaluate(() => [$('note').hidden, state.pendingNote]), [true, null]);
      assert.deepEqual(await page.evaluate(() => state.queue.map((e) => [e.issueId, e.hours, e.comments, e.userId])),
        [[TASK.id, 0.5, '', ME.id]]);

      await page.evaluate(() => logout());
      await signInAs(page, 'kvrn_eva', { id: ME.id, fmtLong: ME.name });
      await page.waitForFunction(() => state.queue.length === 0);
      assert.deepEqual(await writers(page), [[TASK.id, 'kvrn_eva']]);
    });
  }

  test('her own sign-in keeps her note panel and its text', async () => {
    const { page } = await open({ shell: {}, stored: JSON.stringify(OPEN_NOTES[1][1]), now: NOW });
    await startedUp(page);
    await page.fill('#note-text', 'Katalog hotov');
    await signInAs(page, 'kvrn_eva', { id: ME.id, fmtLong: ME.name });
    assert.deepEqual(await page.evaluate(() => [$('note').hidden, state.pendingNote?.issueId, $('note-text').value]),
      [false, TASK.id, 'Katalog hotov']);
    await page.click('#btn-note-save');
    await page.waitForFunction(() => state.queue.length === 0);
    assert.deepEqual(await writers(page), [[TASK.id, 'kvrn_eva']]);
  });
});

describe('note panel', () => {
  async function stopWithNote(page, seconds) {
    await page.evaluate(async ([task, ms]) => {
      state.running = { id: task.id, subject: task.subject, projectName: task.projectName, start: Date.now() - ms };
      await stop();
    }, [TASK, seconds * 1000]);
  }

  function panel(page) {
    return page.evaluate(() => ({
      shown: !$('note').hidden, task: $('note-task').textContent, text: $('note-text').value,
      focused: document.activeElement === $('note-text'),
    }));
  }

  test('the note is trimmed and written with the entry; "Bez popisu" writes none; Enter saves', async () => {
    const page = await openSignedIn({ askNote: true });
    await serve(page, [['POST', { value: {} }]]);
    const comments = [];
    for (const [typed, close] of [['  Návrh katalogu  ', 'save'], ['   ', 'save'], ['zahodit', 'skip'], ['Enter', 'enter']]) {
      await stopWithNote(page, 60);
      assert.deepEqual(await panel(page), { shown: true, task: 'Katalog · 0:01 h', text: '', focused: true });
      assert.deepEqual(await posted(page), comments.map(() => TASK.id), 'nothing is written while the panel shows');
      await page.fill('#note-text', typed);
      if (close === 'save') await page.click('#btn-note-save');
      if (close === 'skip') await page.click('#btn-note-skip');
      if (close === 'enter') await page.press('#note-text', 'Enter');
      comments.push({ save: typed.trim(), skip: '', enter: 'Enter' }[close]);
      assert.equal((await panel(page)).shown, false);
    }
    await settle(page);
    const bodies = (await callsOf(page, 'api')).filter((c) => c.args.method === 'POST').map((c) => c.args.body.timeEntry.comments);
    assert.deepEqual(bodies, comments);
    assert.equal(await page.evaluate(() => state.pendingNote), null);
  });

  test('the panel and the written status show the minutes of the rounded hours, not a second less', async () => {
    const page = await openSignedIn({ askNote: true });
    await serve(page, [['POST', { value: {} }]]);
    const runs = [[2 * 3600 + 3 * 60, '2:03 h'], [4 * 3600 + 6 * 60, '4:06 h'], [8 * 3600 + 12 * 60, '8:12 h'], [60, '0:01 h'],
      [59, '58 s']];
    const seen = [];
    for (const [seconds] of runs) {
      await page.evaluate(() => setStatus(''));
      await stopWithNote(page, seconds);
      const { task } = await panel(page);
      await page.click('#btn-note-save');
      await page.waitForFunction(() => $('status').textContent !== '');
      seen.push([seconds, task, await page.evaluate(() => $('status').textContent)]);
    }
    assert.deepEqual(seen, runs.map(([seconds, text]) => [seconds, `Katalog · ${text}`, `Zapsáno ${text}`]));
  });

  test('a second stop while the panel shows queues the first run without a note', async () => {
    const page = await openSignedIn({ askNote: true });
    await serve(page, [['POST', { hold: 'write' }]]);
    await stopWithNote(page, 1);
    await page.fill('#note-text', 'rozepsáno');
    await stopWithNote(page, 5400);
    assert.deepEqual(await panel(page), { shown: true, task: 'Katalog · 1:30 h', text: '', focused: true });
    assert.deepEqual(await page.evaluate(() => state.queue.map((e) => [e.hours, e.comments])), [[0.001, '']]);
  });

  test('a stop with the window collapsed expands it for the panel', async () => {
    const page = await openSignedIn({ askNote: true, collapsed: true });
    await stopWithNote(page, 10);
    assert.equal(await page.evaluate(() => [state.collapsed, $('app').classList.contains('collapsed')].join()), 'false,false');
    assert.equal((await panel(page)).shown, true);
  });

  test('a reload while the panel shows opens it again for the same run, and saving writes it once', async () => {
    const page = await openSignedIn({ askNote: true });
    await stopWithNote(page, 60);
    await page.reload();
    await startedUp(page);
    await knowOwnKey(page);
    assert.deepEqual(await panel(page), { shown: true, task: 'Katalog · 0:01 h', text: '', focused: true });
    await serve(page, [['POST', { value: {} }]]);
    await page.fill('#note-text', 'po restartu');
    await page.click('#btn-note-save');
    await settle(page);
    const bodies = (await callsOf(page, 'api')).filter((c) => c.args.method === 'POST').map((c) => c.args.body.timeEntry);
    assert.deepEqual(bodies, [{ issueId: TASK.id, hours: 0.017, spentOn: '2025-03-05', activityId: 5, comments: 'po restartu' }]);
  });
});
