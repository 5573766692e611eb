// The update offer in the footer: when it shows, what a click on it does, and how a failure is reported.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { callsOf, release, startedUp, usePage } from './harness.mjs';

const open = usePage();
const NOW = Date.parse('2025-03-05T09:00:00Z');
const OFFER = { version: '0.2.0', currentVersion: '0.1.0', date: '2025-03-01T10:00:00Z', body: 'Opravy chyb' };
const CHECK = 'plugin:updater|check';
const INSTALL = 'plugin:updater|download_and_install';
const RESTART = 'plugin:process|restart';
// Signed in, with the service's answers held, so that the footer shows and nothing else writes to it.
const SIGNED_IN = { has_key: { value: true }, api: { hold: 'service' }, gql: { hold: 'service' } };
const STORED = JSON.stringify({ me: { id: 42, name: 'Eva Malá' } });

function footer(page) {
  return page.evaluate(() => ({
    button: $('update').hidden ? null : $('update').textContent,
    status: $('status').textContent,
    error: $('status').classList.contains('err'),
  }));
}

function answer(page, cmd, reply) {
  return page.evaluate(([c, r]) => { window.__fake.replies[c] = r; }, [cmd, reply]);
}

function offered(page, version) {
  return page.waitForFunction((v) => $('update').textContent === `Nová verze ${v}, nainstalovat`, version);
}

describe('update offer', () => {
  test('in an ordinary browser no check is made and the button never shows', async () => {
    const { page } = await open();
    await page.evaluate(() => checkUpdate());
    assert.deepEqual(await footer(page), { button: null, status: '', error: false });
  });

  test('a found update is offered; a failed or empty check keeps the offer, a newer one replaces it', async () => {
    const { page } = await open({ shell: { [CHECK]: { error: 'the update manifest cannot be fetched: HTTP 503' } } });
    await startedUp(page);
    assert.deepEqual(await footer(page), { button: null, status: '', error: false }, 'a failed first check is silent');

    await answer(page, CHECK, { value: OFFER });
    await page.evaluate(() => checkUpdate());
    assert.deepEqual(await footer(page), { button: 'Nová verze 0.2.0, nainstalovat', status: '', error: false });
    for (const later of [{ value: null }, { error: 'the update manifest is not JSON' }]) {
      await answer(page, CHECK, later);
      await page.evaluate(() => checkUpdate());
      assert.deepEqual(await footer(page), { button: 'Nová verze 0.2.0, nainstalovat', status: '', error: false });
    }
    await answer(page, CHECK, { value: { ...OFFER, version: '0.3.0' } });
    await page.evaluate(() => checkUpdate());
    assert.equal((await footer(page)).button, 'Nová verze 0.3.0, nainstalovat');
  });

  test('the widget checks at start and again every 4 hours', async () => {
    const { page } = await open({ shell: { [CHECK]: { value: null } }, now: NOW, timers: true });
    await page.waitForFunction(() => !$('login').hidden);
    assert.equal((await callsOf(page, CHECK)).length, 1);
    await answer(page, CHECK, { value: OFFER });
    await page.clock.runFor(4 * 3600e3 - 1);
    assert.equal((await callsOf(page, CHECK)).length, 1);
    await page.clock.runFor(1);
    await offered(page, '0.2.0');
    assert.equal((await callsOf(page, CHECK)).length, 2);
  });
});

describe('installing', () => {
  test('a click downloads and installs the offered version, then restarts; clicks meanwhile do nothing', async () => {
    const { page } = await open({ shell: { ...SIGNED_IN, [CHECK]: { value: OFFER }, [INSTALL]: { hold: 'install' } },
      stored: STORED });
    await offered(page, '0.2.0');
    await startedUp(page);
    await page.click('#update');
    assert.equal((await footer(page)).button, 'Stahuji novou verzi…');
    await page.click('#update');
    await release(page, 'install');
    await page.waitForFunction((cmd) => window.__fake.calls.some((c) => c.cmd === cmd), RESTART);
    assert.deepEqual((await callsOf(page)).map((c) => [c.cmd, c.args]),
      [[INSTALL, { version: '0.2.0' }], [RESTART, {}]]);
  });

  const failures = [
    ['the download or its checks', { [INSTALL]: { error: 'the update\'s signature is refused: signed with another key' } },
      'Aktualizace selhala: the update\'s signature is refused: signed with another key'],
    ['the restart', { [INSTALL]: { value: null }, [RESTART]: { error: 'cannot restart /opt/w: Permission denied' } },
      'Aktualizace selhala: cannot restart /opt/w: Permission denied'],
  ];
  for (const [name, replies, message] of failures) {
    test(`a failure of ${name} brings the offer back with the reason, and a new attempt is possible`, async () => {
      const { page } = await open({ shell: { ...SIGNED_IN, [CHECK]: { value: OFFER }, ...replies }, stored: STORED });
      await offered(page, '0.2.0');
      await startedUp(page);
      await page.click('#update');
      await page.waitForFunction(() => $('status').textContent !== '');
      assert.deepEqual(await footer(page), { button: 'Nová verze 0.2.0, nainstalovat', status: message, error: true });
      await page.click('#update');
      await page.waitForFunction((cmd) => window.__fake.calls.filter((c) => c.cmd === cmd).length === 2, INSTALL);
    });
  }
});
