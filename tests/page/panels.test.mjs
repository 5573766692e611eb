// Sign-in, settings and sign-out.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { callsOf, release, serve, settle, startedUp, usePage } from './harness.mjs';

const open = usePage();
const NOW = Date.parse('2025-03-05T09:00:00Z');
const ME = { id: 42, name: 'Eva Malá' };
const USER = { user: { id: 42, fmtLong: 'Eva Malá', firstname: 'Eva', lastname: 'Malá' } };

async function openSignedOut(stored = {}) {
  const { page } = await open({ shell: { api: { value: {} } }, stored: JSON.stringify(stored), now: NOW });
  await startedUp(page);
  return page;
}

function loginPanel(page) {
  return page.evaluate(() => ({ shown: !$('login').hidden, key: $('key').value, err: $('login-err').textContent,
    disabled: $('btn-login').disabled }));
}

describe('sign-in', () => {
  test('the key goes out exactly as typed; the user is stored; work types load before the refresh', async () => {
    for (const [user, name] of [[USER.user, 'Eva Malá'], [{ id: 7, fmtLong: '', firstname: 'Jan', lastname: 'Novák' }, 'Jan Novák']]) {
      const page = await openSignedOut();
      await serve(page, [['set_key', { value: { user } }], ['GET', { value: {} }], ['gql', { value: { me: {} } }]]);
      await page.fill('#key', '  kvrn_abc  ');
      await page.press('#key', 'Enter');
      await page.waitForFunction(() => $('login').hidden);
      await settle(page);
      assert.deepEqual((await callsOf(page, 'set_key')).map((c) => c.args), [{ key: '  kvrn_abc  ' }]);
      assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('kw:v1')).me), { id: user.id, name });
      assert.deepEqual(await loginPanel(page), { shown: false, key: '', err: '', disabled: false });
      const paths = (await callsOf(page, 'api')).map((c) => c.args.path.split('?')[0]);
      assert.deepEqual(paths.slice(0, 2), ['/api/enumerations', '/api/issues']);
    }
  });

  test('a refused key: its text under the field, the key kept, nothing stored; the button is disabled meanwhile', async () => {
    const page = await openSignedOut();
    await serve(page, [['set_key', { hold: 'key' }]]);
    await page.fill('#key', 'kvrn_wrong');
    await page.click('#btn-login');
    assert.equal((await loginPanel(page)).disabled, true);
    await release(page, 'key', { error: 'Klic nefunguje. Zkontroluj ho v Kavrino.' });
    await page.waitForFunction(() => !$('btn-login').disabled);
    assert.deepEqual(await loginPanel(page),
      { shown: true, key: 'kvrn_wrong', err: 'Klic nefunguje. Zkontroluj ho v Kavrino.', disabled: false });
    assert.equal(await page.evaluate(() => [state.me, $('status').textContent].join()), ',');
  });

  test('Enter pressed again while a sign-in runs starts no second one', async () => {
    const page = await openSignedOut();
    await serve(page, [['set_key', { hold: 'key' }], ['GET', { value: {} }], ['gql', { value: { me: {} } }]]);
    await page.fill('#key', 'kvrn_abc');
    for (let i = 0; i < 3; i += 1) await page.press('#key', 'Enter');
    await release(page, 'key', { value: USER });
    await page.waitForFunction(() => $('login').hidden);
    await settle(page);
    assert.equal((await callsOf(page, 'set_key')).length, 1);
    const paths = (await callsOf(page, 'api')).map((c) => c.args.path.split('?')[0]);
    assert.deepEqual(paths.filter((p) => p === '/api/enumerations' || p === '/api/issues'), ['/api/enumerations', '/api/issues']);
  });

  test('a reply without a user fails under the field and leaves the stored user', async () => {
    const page = await openSignedOut({ me: ME });
    await serve(page, [['set_key', { value: { id: 1 } }]]);
    await page.click('#btn-login');
    await page.waitForFunction(() => $('login-err').textContent !== '');
    assert.deepEqual(await page.evaluate(() => state.me), ME);
    assert.equal((await loginPanel(page)).shown, true);
  });
});

describe('settings', () => {
  async function openSettingsOn(page) {
    await page.evaluate(() => { $('login').hidden = true; });
    await page.click('#btn-settings');
    return page.evaluate(() => ({
      options: [...$('activity').options].map((o) => [o.value, o.textContent, o.selected]),
      askNote: $('ask-note').checked, theme: $('theme').value, who: $('who').textContent,
    }));
  }

  test('the panel shows the work types, the prompt, the theme, the user and the version', async () => {
    const { page } = await open({ shell: { 'plugin:app|version': { value: '0.1.0' } },
      stored: JSON.stringify({ me: ME, activityId: 10, askNote: true, theme: 'light' }), now: NOW });
    await startedUp(page);
    await page.evaluate(() => { activities = [{ id: 5, name: 'Fakturovaný' }, { id: 10, name: '<Interní & "jiné">' }]; });
    assert.deepEqual(await openSettingsOn(page), {
      options: [['5', 'Fakturovaný', false], ['10', '<Interní & "jiné">', true]],
      askNote: true, theme: 'light', who: 'Přihlášen: Eva Malá',
    });
    await page.waitForFunction(() => $('version').textContent === 'Verze 0.1.0');
  });

  test('"Hotovo" takes the work type, the prompt and the theme; without work types the old one stays', async () => {
    const page = await openSignedOut({ me: ME, activityId: 10 });
    await openSettingsOn(page);
    await page.check('#ask-note');
    await page.selectOption('#theme', 'dark');
    await page.click('#btn-settings-close');
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('kw:v1')));
    assert.deepEqual([stored.activityId, stored.askNote, stored.theme], [10, true, 'dark']);
    assert.equal(await page.evaluate(() => $('settings').hidden), true);

    await page.evaluate(() => { activities = [{ id: 5, name: 'A' }, { id: 11, name: 'B' }]; });
    await openSettingsOn(page);
    await page.selectOption('#activity', '11');
    await page.uncheck('#ask-note');
    assert.equal(await page.evaluate(() => state.activityId), 10, 'nothing counts before "Hotovo"');
    await page.click('#btn-settings-close');
    assert.deepEqual(await page.evaluate(() => [state.activityId, state.askNote]), [11, false]);
  });

  test('a chosen theme counts at once, also when the panel is left by a sign-in prompt', async () => {
    const page = await openSignedOut({ me: ME, theme: 'dark' });
    await openSettingsOn(page);
    await page.selectOption('#theme', 'light');
    assert.deepEqual(await page.evaluate(() => [document.documentElement.dataset.theme,
      JSON.parse(localStorage.getItem('kw:v1')).theme]), ['light', 'light']);
    await page.evaluate(() => showLogin());
    assert.deepEqual(await page.evaluate(() => [state.theme, $('settings').hidden]), ['light', true]);
  });

  test('settings opened from the sign-in panel return to it with "Hotovo"', async () => {
    const page = await openSignedOut();
    await page.click('#btn-settings');
    await page.click('#btn-settings-close');
    assert.equal((await loginPanel(page)).shown, true);
  });
});

describe('sign-out', () => {
  test('a running run is stopped first, the token removed, the user forgotten, the queue kept', async () => {
    const queued = { issueId: 9, hours: 1, spentOn: '2025-03-04', activityId: 5, comments: '', subject: 'Dřívější' };
    const running = { id: 1, subject: 'Katalog', projectName: 'P', start: NOW - 60e3 };
    const page = await openSignedOut({ me: ME, running, queue: [queued], askNote: true, pinned: [{ id: 3, subject: 'x', projectName: '' }],
      theme: 'light', pinsSynced: true });
    await serve(page, [['POST', { error: '401' }]]);
    await page.evaluate(() => { $('login').hidden = true; session.mine = [{ id: 1, subject: 'Katalog', projectName: 'P', due: null }]; });
    await page.click('#btn-settings');
    await page.click('#btn-logout');
    await page.waitForFunction(() => !$('login').hidden);
    assert.deepEqual(await page.evaluate(() => [!$('note').hidden, !$('login').hidden, $('settings').hidden]), [true, true, true],
      'the note panel shows above the sign-in panel');
    assert.equal((await callsOf(page, 'clear_key')).length, 1);
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('kw:v1')));
    assert.deepEqual([stored.me, stored.running, stored.last, stored.pinned, stored.theme, stored.pinsSynced, stored.queue],
      [null, null, null, [], 'light', true, [{ ...queued, userId: ME.id }]], 'an entry stored without its user is the stored user\'s');
    assert.equal(await page.evaluate(() => session.mine.length), 0);

    await page.click('#btn-note-save');
    await page.waitForFunction(() => $('status').textContent.startsWith('Čeká'));
    assert.deepEqual(await page.evaluate(() => [$('status').textContent, state.queue.map((e) => e.issueId)]),
      ['Čeká na zápis: 2', [9, 1]]);
  });

  test('a failed token removal signs out all the same', async () => {
    const page = await openSignedOut({ me: ME });
    await serve(page, [['clear_key', { error: 'Couldn\'t access platform secure storage' }]]);
    await page.evaluate(() => logout());
    assert.equal(await page.evaluate(() => state.me), null);
  });
});
