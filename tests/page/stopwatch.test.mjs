// The stopwatch: the hours a run becomes, switching tasks, the running strip, the tray title and the footer.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { callsOf, knowOwnKey, serve, settle, startedUp, usePage } from './harness.mjs';

const open = usePage();
const NOW = Date.parse('2025-03-05T09:00:00Z'); // 10:00 in Prague
const ME = { id: 42, name: 'Eva Malá' };
const TASK_A = { id: 81811, subject: 'Katalog', projectName: 'Zahradnictví', due: null };
const TASK_B = { id: 81812, subject: 'Faktury', projectName: '', due: null };

// A signed-in page whose service accepts every write, with two tasks of mine.
async function openWithTasks({ now = NOW, stored = {} } = {}) {
  const { page } = await open({ shell: {}, stored: JSON.stringify({ me: ME, ...stored }), now });
  await startedUp(page);
  await knowOwnKey(page);
  await serve(page, [['POST /time_entries.json', { value: {} }]]);
  await page.evaluate((tasks) => { session.mine = tasks; render(); }, [TASK_A, TASK_B]);
  return page;
}

async function writtenEntries(page) {
  await settle(page);
  return (await callsOf(page, 'api')).filter((c) => c.args.method === 'POST').map((c) => c.args.body.timeEntry);
}

describe('stopwatch', () => {
  test('a run becomes hours rounded to the thousandth, at least 0.001; under a second writes nothing', async () => {
    const page = await openWithTasks();
    const cases = [[1000, 0.001], [6000, 0.002], [59000, 0.016], [60000, 0.017], [3600e3, 1], [5400e3, 1.5],
      [1800, 0.001], [5400, 0.002], [999, null], [-5000, null]];
    for (const [ms, hours] of cases) {
      const outcome = await page.evaluate(async ([run, id]) => {
        window.__fake.calls.length = 0;
        setStatus('');
        state.running = { id, subject: 'Katalog', projectName: 'Zahradnictví', start: Date.now() - run };
        await stop();
        return { status: $('status').textContent, last: state.last, running: state.running };
      }, [ms, TASK_A.id]);
      const entries = await writtenEntries(page);
      assert.deepEqual(entries.map((e) => e.hours), hours === null ? [] : [hours], `${ms} ms`);
      if (hours === null) assert.equal(outcome.status, 'Kratší než sekunda, nezapsáno');
      assert.deepEqual(outcome.last, { id: TASK_A.id, subject: 'Katalog', projectName: 'Zahradnictví' });
      assert.equal(outcome.running, null);
    }
  });

  test('the entry carries the task, the local day the run began, the work type at the stop and no note', async () => {
    // 23:50 on 4 March in Prague to 00:20 on 5 March.
    const page = await openWithTasks({ now: Date.parse('2025-03-04T22:50:00Z') });
    await page.evaluate((id) => start(id), TASK_A.id);
    await page.clock.setFixedTime(Date.parse('2025-03-04T23:20:00Z'));
    await page.evaluate(async () => { state.activityId = 10; await stop(); });
    assert.deepEqual(await writtenEntries(page), [
      { issueId: TASK_A.id, hours: 0.5, spentOn: '2025-03-04', activityId: 10, comments: '' },
    ]);
  });

  test('a start on another task stops the running one first; a start on the running one stops it', async () => {
    const page = await openWithTasks();
    await page.evaluate((id) => start(id), TASK_A.id);
    await page.clock.setFixedTime(NOW + 60e3);
    await page.evaluate((id) => start(id), TASK_B.id);
    assert.deepEqual(await page.evaluate(() => state.running),
      { id: TASK_B.id, subject: 'Faktury', projectName: '', start: NOW + 60e3 });
    assert.deepEqual((await writtenEntries(page)).map((e) => [e.issueId, e.hours]), [[TASK_A.id, 0.017]]);

    await page.clock.setFixedTime(NOW + 120e3);
    await page.evaluate((id) => start(id), TASK_B.id);
    assert.equal(await page.evaluate(() => state.running), null);
    assert.deepEqual((await writtenEntries(page)).map((e) => [e.issueId, e.hours]),
      [[TASK_A.id, 0.017], [TASK_B.id, 0.017]]);
  });

  test('a task in no list and not the last one does not start', async () => {
    const page = await openWithTasks();
    await page.evaluate(() => start(999));
    assert.equal(await page.evaluate(() => state.running), null);
  });

  test('the tray title goes out at load, at start and stop, and once per changed minute', async () => {
    const page = await openWithTasks();
    const titles = async () => (await callsOf(page, 'set_tray_title')).map((c) => c.args.title);
    await page.evaluate(() => { window.__fake.calls.length = 0; });
    await page.evaluate((id) => start(id), TASK_A.id);
    await page.evaluate(() => { tick(); tick(); });
    await page.clock.setFixedTime(NOW + 59e3);
    await page.evaluate(() => tick());
    await page.clock.setFixedTime(NOW + 60e3);
    await page.evaluate(() => { tick(); tick(); });
    await page.clock.setFixedTime(NOW + 3600e3 + 5 * 60e3);
    await page.evaluate(() => tick());
    await page.evaluate(() => stop());
    assert.deepEqual(await titles(), ['0:00', '0:01', '1:05', '']);
  });

  test('a reload while a run goes on: the clock counts from the stored start and the title goes out', async () => {
    const running = { ...TASK_A, start: NOW - 2 * 3600e3 - 3 * 60e3 - 4e3 };
    delete running.due;
    const { page } = await open({ shell: {}, stored: JSON.stringify({ me: ME, running }), now: NOW });
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === 'set_tray_title'));
    assert.deepEqual((await callsOf(page, 'set_tray_title')).map((c) => c.args.title), ['2:03']);
    assert.equal(await page.evaluate(() => document.querySelector('#running .clock').textContent), '2:03:04');
  });

  test('shown, the clock turns with each second; hidden, only the title turns, with the minute, and the texts catch up on showing', async () => {
    const page = await openWithTasks();
    await page.clock.install({ time: NOW });
    await page.clock.pauseAt(NOW + 10e3);
    const seen = () => page.evaluate(() => [$('running').querySelector('.clock').textContent,
      window.__fake.calls.filter((c) => c.cmd === 'set_tray_title').map((c) => c.args.title), $('today').textContent]);
    const setHidden = (hidden) => page.evaluate((h) => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
    await page.evaluate(() => { window.__fake.calls.length = 0; });
    await page.evaluate((id) => start(id), TASK_A.id);
    await page.clock.runFor(999);
    assert.deepEqual(await seen(), ['0:00:00', ['0:00'], 'Dnes 0:00 h']);
    await page.clock.runFor(1);
    assert.deepEqual(await seen(), ['0:00:01', ['0:00'], 'Dnes 0:00 h']);

    await setHidden(true);
    await page.clock.runFor(58_999);
    assert.deepEqual(await seen(), ['0:00:01', ['0:00'], 'Dnes 0:00 h']);
    await page.clock.runFor(1);
    assert.deepEqual(await seen(), ['0:00:01', ['0:00', '0:01'], 'Dnes 0:00 h']);
    await page.clock.runFor(30_000);
    await setHidden(false);
    assert.deepEqual(await seen(), ['0:01:30', ['0:00', '0:01'], 'Dnes 0:01 h']);
    await page.clock.runFor(1000);
    assert.deepEqual(await seen(), ['0:01:31', ['0:00', '0:01'], 'Dnes 0:01 h']);
  });

  test('a failed title is not sent again; the next different one is', async () => {
    const page = await openWithTasks();
    await page.evaluate(() => { window.__fake.replies.set_tray_title = { error: 'boom' }; window.__fake.calls.length = 0; });
    await page.evaluate((id) => start(id), TASK_A.id);
    await page.evaluate(() => { tick(); tick(); });
    await page.clock.setFixedTime(NOW + 60e3);
    await page.evaluate(() => tick());
    assert.deepEqual((await callsOf(page, 'set_tray_title')).map((c) => c.args.title), ['0:00', '0:01']);
  });
});

describe('running strip and footer', () => {
  function strip(page) {
    return page.evaluate(() => {
      const el = $('running');
      const dragged = (sel) => el.querySelector(sel).hasAttribute('data-trellis-drag-region');
      const button = $('btn-run');
      return {
        idle: el.classList.contains('idle'),
        button: { on: button.classList.contains('on'), label: button.getAttribute('aria-label'),
          disabled: button.disabled, stopIcon: Boolean(button.querySelector('rect')) },
        label: el.querySelector('.label').textContent,
        name: el.querySelector('.name').textContent,
        open: el.querySelector('.name').dataset.open ?? null,
        drag: { info: dragged('.info'), label: dragged('.label'), clock: dragged('.clock'), name: dragged('.name'),
          button: button.hasAttribute('data-trellis-drag-region') },
      };
    });
  }

  test('idle without a last task, running, and idle with the last task', async () => {
    const page = await openWithTasks();
    assert.deepEqual(await strip(page), {
      idle: true,
      button: { on: false, label: 'Spustit', disabled: true, stopIcon: false },
      label: 'Nic neběží', name: 'Vyber úkol a spusť stopky', open: null,
      drag: { info: true, label: true, clock: true, name: true, button: false },
    });

    await page.evaluate((id) => start(id), TASK_B.id);
    assert.deepEqual(await strip(page), {
      idle: false,
      button: { on: true, label: 'Zastavit', disabled: false, stopIcon: true },
      label: 'Běží', name: 'Faktury', open: String(TASK_B.id),
      drag: { info: true, label: true, clock: true, name: false, button: false },
    });

    await page.evaluate(() => $('btn-run').click());
    assert.equal(await page.evaluate(() => state.running), null);
    const idle = await strip(page);
    assert.deepEqual([idle.idle, idle.button, idle.label, idle.name],
      [true, { on: false, label: 'Spustit', disabled: false, stopIcon: false }, 'Nic neběží', 'Faktury']);

    // The strip's button starts the last task again, also once it is in no list.
    await page.evaluate(() => { session.mine = []; $('btn-run').click(); });
    assert.equal(await page.evaluate(() => state.running.id), TASK_B.id);
  });

  test('texts from the task are shown as text', async () => {
    const page = await openWithTasks();
    const task = { id: 7, subject: '<img src=x onerror="window.__hit=1">', projectName: '<b>P</b>', due: null };
    await page.evaluate((t) => { session.mine = [t]; start(7); }, task);
    assert.deepEqual(await page.evaluate(() => [$('running').querySelector('.label').textContent,
      $('running').querySelector('.name').textContent, $('running').querySelectorAll('img, b').length, window.__hit]),
    ['<b>P</b>', task.subject, 0, undefined]);
  });

  test('the footer shows the day with the running time while signed in, nothing when signed out', async () => {
    const page = await openWithTasks();
    const today = () => page.evaluate(() => { renderFoot(); return $('today').textContent; });
    await page.evaluate(() => { Object.assign(session, { todayHours: 5.2, todayOn: isoDay() }); });
    assert.equal(await today(), 'Dnes 5:12 h');
    await page.evaluate(() => { state.running = { id: 1, subject: 'S', projectName: '', start: Date.now() - 49 * 60e3 }; });
    assert.equal(await today(), 'Dnes 6:01 h');
    await page.evaluate(() => { state.me = null; });
    assert.equal(await today(), '');
  });
});

describe('midnight and a damaged stopwatch', () => {
  // One answer for every request of a refresh, the question whose token is stored among them.
  const ME_ROUTES = (totalHours) => ({ has_key: { value: true },
    api: { value: { user: { id: ME.id, fmtLong: ME.name }, issues: [], meta: { totalHours } } } });
  // Prague in May: UTC+2.
  const at = (day, time) => Date.parse(`2026-05-0${day}T${time}+02:00`);

  const overnight = [
    ['with the service answering for the new day', { value: { issues: [], meta: { totalHours: 0 } } }],
    ['with the service failing', { error: 'Nelze se spojit s Kavrino (Connection refused)' }],
  ];
  for (const [name, reply] of overnight) {
    test(`after a day of 6 h the footer says 0:00 from midnight on, ${name}`, async () => {
      const { page } = await open({ shell: ME_ROUTES(6), stored: JSON.stringify({ me: ME }), now: at(5, '23:59:00'), timers: true });
      await page.waitForFunction(() => $('today').textContent === 'Dnes 6:00 h');
      await serve(page, [['GET', reply]]);
      await page.clock.runFor(2 * 60e3);
      assert.equal(await page.evaluate(() => $('today').textContent), 'Dnes 0:00 h', 'at 00:01');
      await page.clock.runFor(2 * 60e3);
      assert.equal(await page.evaluate(() => $('today').textContent), 'Dnes 0:00 h', 'at 00:03, after the refresh');
    });
  }

  const runs = [
    ['a run from 23:50 to 00:20 is the first day\'s', at(5, '23:50:00'), at(5, '23:50:00'), at(6, '00:20:00'),
      { hours: 0.5, spentOn: '2026-05-05' }, 'Dnes 0:00 h'],
    ['a run from 00:00:00 to 00:02:30 is the new day\'s', at(5, '23:59:00'), at(6, '00:00:00'), at(6, '00:02:30'),
      { hours: 0.042, spentOn: '2026-05-06' }, 'Dnes 0:02 h'],
  ];
  for (const [name, opened, started, stopped, written, footer] of runs) {
    test(`${name}, and the footer counts only the new day`, async () => {
      const last = { id: TASK_A.id, subject: TASK_A.subject, projectName: TASK_A.projectName };
      const { page } = await open({ shell: ME_ROUTES(6), stored: JSON.stringify({ me: ME, last }), now: opened });
      await page.waitForFunction(() => $('today').textContent === 'Dnes 6:00 h');
      await serve(page, [['POST /time_entries.json', { value: {} }]]);
      await page.clock.setFixedTime(started);
      await page.click('#btn-run');
      await page.clock.setFixedTime(stopped);
      await page.click('#btn-run');
      await page.waitForFunction(() => $('status').textContent.startsWith('Zapsáno'));
      const [entry] = await writtenEntries(page);
      assert.deepEqual({ hours: entry.hours, spentOn: entry.spentOn }, written);
      assert.equal(await page.evaluate(() => $('today').textContent), footer);
    });
  }

  for (const [name, start] of [['null', null], ['missing', undefined], ['a text', '2026-05-05T10:00']]) {
    test(`a stored stopwatch whose start is ${name} is none: nothing is written and the clock does not race`, async () => {
      const running = { id: TASK_A.id, subject: TASK_A.subject, projectName: TASK_A.projectName, start };
      const { page } = await open({ shell: ME_ROUTES(0), stored: JSON.stringify({ me: ME, running }), now: NOW, timers: true });
      await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === 'has_key'));
      await page.evaluate(() => {
        window.__ticks = 0;
        const realTick = tick;
        tick = () => { window.__ticks += 1; realTick(); };
      });
      await page.clock.runFor(5000);
      assert.ok(await page.evaluate(() => window.__ticks) <= 5, 'at most one tick a second');
      await page.evaluate(() => stop());
      assert.deepEqual(await page.evaluate(() => ({
        idle: $('running').classList.contains('idle'), clock: $('running').querySelector('.clock').textContent,
        queue: state.queue, titles: window.__fake.calls.filter((c) => c.cmd === 'set_tray_title').map((c) => c.args.title),
      })), { idle: true, clock: '0:00:00', queue: [], titles: [''] });
      assert.deepEqual((await callsOf(page, 'api')).filter((c) => c.args.method === 'POST'), []);
    });
  }
});
