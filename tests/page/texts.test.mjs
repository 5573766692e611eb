// Time, date and duration texts, in the Prague time zone with a fixed clock.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage } from './harness.mjs';

const open = usePage();

// Applies the page function `name` to each input; compares with the expected texts as one table.
async function table(page, name, cases) {
  const got = await page.evaluate(([fn, inputs]) => inputs.map((v) => window[fn](v)), [name, cases.map(([v]) => v)]);
  assert.deepEqual(got.map((text, i) => [cases[i][0], text]), cases, name);
}

test('clock and duration texts', async () => {
  const { page } = await open();
  await table(page, 'pad', [[0, '00'], [7, '07'], [10, '10'], [100, '100']]);
  await table(page, 'fmtClock', [
    [0, '0:00:00'], [59.999, '0:00:59'], [3599.9, '0:59:59'], [3600, '1:00:00'], [90000, '25:00:00'],
    [-5, '0:00:00'], [NaN, '0:00:00'],
  ]);
  await table(page, 'fmtShort', [[59, '0:00'], [3660, '1:01'], [28796.4, '7:59'], [-61, '0:00']]);
  await table(page, 'fmtDur', [
    [0.2, '1 s'], [0, '1 s'], [3.5, '4 s'], [3.6, '4 s'], [57.6, '58 s'], [60, '0:01 h'], [61.2, '0:01 h'],
    [5400, '1:30 h'],
  ]);
});

test('isoDay gives the local date, also just after local midnight', async () => {
  // 00:30 in Prague on 5 March 2025, while UTC still has 4 March.
  const { page } = await open({ now: Date.parse('2025-03-04T23:30:00Z') });
  assert.equal(await page.evaluate(() => isoDay()), '2025-03-05');
  await table(page, 'isoDay', [
    [Date.parse('2025-12-31T23:30:00Z'), '2026-01-01'],
    [Date.parse('2025-07-09T21:59:59Z'), '2025-07-09'],
    [Date.parse('2025-07-09T22:00:00Z'), '2025-07-10'],
  ]);
  assert.equal(await page.evaluate(() => isoDay(new Date(2025, 0, 2, 0, 0))), '2025-01-02');
});

test('elapsed counts seconds with their fraction from the running start', async () => {
  const now = Date.parse('2025-03-05T10:00:00Z');
  const { page } = await open({ now });
  const elapsedWith = (running) => page.evaluate((r) => { state.running = r; return elapsed(); }, running);
  assert.equal(await elapsedWith(null), 0);
  assert.equal(await elapsedWith({ id: 1, subject: 'S', projectName: '', start: now - 90250 }), 90.25);
  assert.equal(await elapsedWith({ id: 1, subject: 'S', projectName: '', start: now + 5000 }), 0);
});

test('dueLabel just after local midnight', async () => {
  const { page } = await open({ now: Date.parse('2025-03-04T23:30:00Z') }); // 5 March, 00:30 in Prague
  await table(page, 'dueLabel', [
    [null, ''], [undefined, ''], ['', ''],
    ['2025-03-05', 'dnes'],
    ['2025-03-06', 'zítra'],
    ['2025-03-07', '7. 3.'],
    ['2025-03-04', '<span class="late">po termínu 4. 3.</span>'],
    ['2024-12-24', '<span class="late">po termínu 24. 12.</span>'],
    ['2026-01-05', '5. 1.'],
    // Date-times with a zone are instants: 23:30 UTC is already the next day in Prague.
    ['2025-03-05T23:30:00Z', 'zítra'],
    ['2025-03-04T22:59:59.999Z', '<span class="late">po termínu 4. 3.</span>'],
    ['2025-03-04T23:00:00.000Z', 'dnes'],
    // Without a zone the text is local time.
    ['2025-03-06T23:59:00', 'zítra'],
    ['not a date', ''],
  ]);
});

test('dueLabel counts calendar days across the daylight-saving changes', async () => {
  // Spring: 30 March 2025 has 23 hours in Prague.
  const spring = await open({ now: Date.parse('2025-03-29T11:00:00Z') });
  await table(spring.page, 'dueLabel', [['2025-03-30', 'zítra'], ['2025-03-31', '31. 3.'], ['2025-03-28',
    '<span class="late">po termínu 28. 3.</span>']]);
  // Autumn: 26 October 2025 has 25 hours.
  const autumn = await open({ now: Date.parse('2025-10-25T10:00:00Z') });
  await table(autumn.page, 'dueLabel', [['2025-10-26', 'zítra'], ['2025-10-27', '27. 10.'], ['2025-10-25', 'dnes']]);
});

test('a due date without a time of day is that calendar day in every time zone, for the label and the order', async () => {
  // Noon on 10 June wherever the widget is.
  const zones = [['America/New_York', '2026-06-10T16:00:00Z'], ['Europe/Prague', '2026-06-10T10:00:00Z'],
    ['Asia/Tokyo', '2026-06-10T03:00:00Z']];
  for (const [timezoneId, noon] of zones) {
    const { page } = await open({ timezoneId, now: Date.parse(noon) });
    await table(page, 'dueLabel', [
      ['2026-06-09', '<span class="late">po termínu 9. 6.</span>'], ['2026-06-10', 'dnes'], ['2026-06-11', 'zítra'],
      ['2026-06-12', '12. 6.'],
    ]);
    // The calendar day begins at local midnight: 22:00 local on the 9th comes before it.
    const evening = await page.evaluate(() => new Date(2026, 5, 9, 22).toISOString());
    const sorted = await page.evaluate((tasks) => tasks.sort(byDueThenSubject).map((t) => t.subject),
      [{ subject: 'den', due: '2026-06-10' }, { subject: 'večer', due: evening }]);
    assert.deepEqual(sorted, ['večer', 'den'], timezoneId);
  }
});
