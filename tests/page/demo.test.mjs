// The page in an ordinary browser, without the native side, used as a person would.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage } from './harness.mjs';

const open = usePage();

function rows(page) {
  return page.evaluate(() => [...document.querySelectorAll('#list .entry')].map((e) => ({
    id: Number(e.dataset.id), meta: e.querySelector('.meta').textContent, late: Boolean(e.querySelector('.late')),
  })));
}

describe('demo mode', () => {
  test('a first visit: signed in with one pin, five open tasks by due date, today 5:12 h', async () => {
    const { page } = await open();
    await page.waitForFunction(() => document.querySelectorAll('#list .entry').length === 5);
    assert.deepEqual((await rows(page)).map((r) => [r.id, r.late]),
      [[81812, true], [81811, false], [81700, false], [81813, false], [28338, false]]);
    assert.equal(await page.evaluate(() => $('today').textContent), 'Dnes 5:12 h');
    assert.deepEqual(await page.evaluate(() => [state.me.id, $('count-mine').textContent, $('count-pinned').textContent,
      $('login').hidden, $('update').hidden]), [3, '5', '1', true, true]);
  });

  test('a search in the pinned tab offers the one demo hit', async () => {
    const { page } = await open();
    await page.click('.tab[data-tab="pinned"]');
    await page.fill('#search', 'do');
    await page.waitForSelector('#list .section');
    const hits = await page.evaluate(() => [...document.querySelectorAll('#list .section ~ .entry .subj')].map((s) => s.textContent));
    assert.deepEqual(hits, ['Dovolená']);
  });

  test('a run, a stop with a note, and the entry written', async () => {
    const { page } = await open();
    await page.waitForFunction(() => session.mine.length === 5);
    await page.evaluate(() => { state.askNote = true; save(); });
    await page.click('#list .entry[data-id="81811"] .play');
    assert.equal(await page.evaluate(() => $('btn-run').getAttribute('aria-label')), 'Zastavit');
    await page.evaluate(() => { state.running.start -= 90e3; save(); });
    await page.click('#btn-run');
    await page.fill('#note-text', 'Katalog');
    await page.click('#btn-note-save');
    await page.waitForFunction(() => $('status').textContent.startsWith('Zapsáno'));
    assert.deepEqual(await page.evaluate(() => [$('status').textContent, state.queue.length, $('today').textContent]),
      ['Zapsáno 0:01 h', 0, 'Dnes 5:13 h']);
  });

  test('signing out and in again with any key', async () => {
    const { page } = await open();
    await page.click('#btn-settings');
    await page.click('#btn-logout');
    await page.waitForFunction(() => !$('login').hidden);
    assert.equal(await page.evaluate(() => [state.me, $('today').textContent].join()), ',');
    await page.fill('#key', 'cokoli');
    await page.press('#key', 'Enter');
    await page.waitForFunction(() => $('login').hidden && session.mine.length === 5);
    assert.equal(await page.evaluate(() => state.me.id), 3);
  });
});
