// The look (the user's choice or the system's) with the window's theme, and collapsing the window.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { callsOf, startedUp, usePage } from './harness.mjs';

const open = usePage();

function look(page) {
  return page.evaluate(() => ({ theme: document.documentElement.dataset.theme,
    noVibrancy: document.documentElement.classList.contains('no-vibrancy') }));
}

async function windowThemes(page) {
  return (await callsOf(page, 'plugin:window|set_theme')).map((c) => c.args.theme);
}

// Switches the system's scheme and returns once the page has heard of it: a listener on a media query made
// after the page's own is called after the page's, in the same turn.
async function switchSystem(page, scheme) {
  await page.evaluate(() => {
    window.__systemChanges = 0;
    window.__systemQuery ??= matchMedia('(prefers-color-scheme: dark)');
    window.__systemQuery.onchange = () => { window.__systemChanges += 1; };
  });
  await page.emulateMedia({ colorScheme: scheme });
  await page.waitForFunction(() => window.__systemChanges > 0);
}

describe('theme', () => {
  // The system switches to the other scheme: toward the explicit choice, or away from it.
  const table = [
    ['system', 'dark', 'dark', null],
    ['system', 'light', 'light', null],
    ['dark', 'light', 'dark', 'dark'],
    ['light', 'dark', 'light', 'light'],
    ['dark', 'dark', 'dark', 'dark'],
    ['light', 'light', 'light', 'light'],
  ];
  for (const [choice, system, shown, windowTheme] of table) {
    test(`choice ${choice}, system ${system}: the page looks ${shown}, the window's theme is ${windowTheme}`, async () => {
      const { page } = await open({ shell: {}, stored: JSON.stringify({ theme: choice }), colorScheme: system });
      await startedUp(page);
      assert.deepEqual(await look(page), { theme: shown, noVibrancy: false });
      await page.evaluate(() => { window.__fake.calls.length = 0; });
      await switchSystem(page, system === 'dark' ? 'light' : 'dark');
      const followed = choice === 'system' ? (system === 'dark' ? 'light' : 'dark') : shown;
      assert.deepEqual(await look(page), { theme: followed, noVibrancy: false });
      assert.deepEqual(await windowThemes(page), [windowTheme], 'set again on a system change');
    });
  }

  test('the theme button makes the opposite of the look shown the explicit choice', async () => {
    const { page } = await open({ shell: {}, colorScheme: 'dark' });
    await startedUp(page);
    await page.evaluate(() => { $('login').hidden = true; $('settings').hidden = false; });
    await page.click('#btn-theme');
    assert.deepEqual(await page.evaluate(() => [state.theme, JSON.parse(localStorage.getItem('kw:v1')).theme, $('theme').value]),
      ['light', 'light', 'light']);
    assert.deepEqual(await windowThemes(page), ['light']);
    await switchSystem(page, 'light');
    await switchSystem(page, 'dark');
    assert.equal((await look(page)).theme, 'light', 'no longer follows the system');
  });

  test('outside the shell: only the page, marked no-vibrancy', async () => {
    const { page } = await open({ colorScheme: 'dark' });
    assert.deepEqual(await look(page), { theme: 'dark', noVibrancy: true });
  });
});

describe('collapse', () => {
  const cases = [
    ['scale 1', 1, { width: 340, height: 480 }, 480, { width: 340, height: 52 }, { width: 340, height: 480 }],
    ['scale 2: physical pixels halved', 2, { width: 680, height: 960 }, 480, { width: 340, height: 52 }, { width: 340, height: 480 }],
    ['already 52 high: 260 remembered', 1, { width: 340, height: 52 }, 260, { width: 340, height: 52 }, { width: 340, height: 260 }],
    ['fractions rounded, halves upward', 2, { width: 681, height: 801 }, 401, { width: 341, height: 52 }, { width: 341, height: 401 }],
  ];
  for (const [name, scale, inner, remembered, collapsed, expanded] of cases) {
    test(name, async () => {
      const { page } = await open({ shell: {
        'plugin:window|scale_factor': { value: scale }, 'plugin:window|inner_size': { value: inner },
      } });
      await startedUp(page);
      await page.evaluate(() => { $('login').hidden = true; });
      await page.click('#btn-collapse');
      await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === 'plugin:window|set_size'));
      await page.click('#btn-collapse');
      await page.waitForFunction(() => window.__fake.calls.filter((c) => c.cmd === 'plugin:window|set_size').length === 2);
      const sizes = (await callsOf(page, 'plugin:window|set_size')).map((c) => c.args.size);
      assert.deepEqual(sizes, [{ type: 'Logical', ...collapsed }, { type: 'Logical', ...expanded }]);
      assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('kw:v1')).expandedH), remembered);
    });
  }

  test('expanding without a remembered height restores 480', async () => {
    const { page } = await open({ shell: { 'plugin:window|scale_factor': { value: 1 },
      'plugin:window|inner_size': { value: { width: 340, height: 52 } } }, stored: JSON.stringify({ collapsed: true, expandedH: 0 }) });
    await startedUp(page);
    await page.evaluate(() => setCollapsed(false));
    assert.deepEqual((await callsOf(page, 'plugin:window|set_size')).map((c) => c.args.size), [{ type: 'Logical', width: 340, height: 480 }]);
  });

  test('a failing window leaves the page collapsed and reports nothing', async () => {
    const { page } = await open({ shell: { 'plugin:window|scale_factor': { error: 'no window' } } });
    await startedUp(page);
    await page.evaluate(() => setCollapsed(true));
    assert.deepEqual(await page.evaluate(() => [state.collapsed, $('app').classList.contains('collapsed'), $('status').textContent]),
      [true, true, '']);
  });

  test('outside the shell collapsing changes only the page', async () => {
    const { page } = await open();
    await page.click('#btn-collapse');
    assert.equal(await page.evaluate(() => $('app').classList.contains('collapsed')), true);
  });
});
