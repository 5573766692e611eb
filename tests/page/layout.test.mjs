// The document and its style sheet: valid markup, nothing the content-security policy would block, the
// theme-dependent pictures, the collapsed look, panels, drag regions, and screenshots of the looks.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { parse } from 'parse5';
import { pageDir, pageFile, usePage } from './harness.mjs';

const open = usePage();
const SCREENSHOTS = path.join(path.dirname(pageDir), 'page-screenshots');

function elements(node, out = []) {
  if (node.tagName) out.push(node);
  for (const child of node.childNodes ?? []) elements(child, out);
  if (node.content) elements(node.content, out);
  return out;
}

const attr = (el, name) => el.attrs.find((a) => a.name === name)?.value;

describe('document', () => {
  test('index.html parses without a single HTML parse error and has unique ids', () => {
    const errors = [];
    const doc = parse(pageFile('index.html'), { onParseError: (e) => errors.push(`${e.code} at line ${e.startLine}`) });
    assert.deepEqual(errors, []);
    assert.equal(doc.mode, 'no-quirks');
    const ids = elements(doc).map((el) => attr(el, 'id')).filter(Boolean);
    assert.deepEqual(ids.filter((id, i) => ids.indexOf(id) !== i), []);
  });

  test('the only script is app.js, the last element of the body, and no element has an inline handler', () => {
    const doc = parse(pageFile('index.html'));
    const all = elements(doc);
    const scripts = all.filter((el) => el.tagName === 'script');
    assert.deepEqual(scripts.map((s) => [attr(s, 'src'), s.childNodes.length]), [['app.js', 0]]);
    const body = all.find((el) => el.tagName === 'body');
    assert.equal(body.childNodes.filter((n) => n.tagName).at(-1), scripts[0]);
    const handlers = all.flatMap((el) => el.attrs.filter((a) => /^on/i.test(a.name)).map((a) => `${el.tagName}[${a.name}]`));
    assert.deepEqual(handlers, []);
    assert.doesNotMatch(pageFile('index.html'), /javascript:/i);
  });

  test('every element that the script addresses by id is there', async () => {
    const { page } = await open();
    const ids = ['app', 'btn-theme', 'btn-refresh', 'btn-settings', 'btn-collapse', 'btn-hide', 'running', 'main',
      'count-mine', 'count-pinned', 'search', 'list', 'today', 'update', 'status', 'login', 'key', 'login-err',
      'btn-login', 'settings', 'activity', 'theme', 'ask-note', 'who', 'version', 'btn-settings-close', 'btn-logout',
      'note', 'note-task', 'note-text', 'btn-note-save', 'btn-note-skip'];
    assert.deepEqual(await page.evaluate((list) => list.filter((id) => !$(id)), ids), []);
    assert.equal(await page.evaluate(() => $('key').placeholder), 'kvr_pat_…');
  });

  test('app.js holds nothing the policy blocks: no eval, no code in strings, no inline handlers', async () => {
    const { page } = await open();
    // The demo description carries an inline handler and a script on purpose, for the sanitiser to drop.
    const { issue } = await page.evaluate(() => mockInvoke('api', { path: '/api/issues/81812' }));
    const source = pageFile('app.js');
    assert.ok(source.includes(issue.description));
    const code = source.replace(issue.description, '');
    for (const blocked of [/\beval\s*\(/, /\bFunction\s*\(/, /\bset(Timeout|Interval)\s*\(\s*['"`]/,
      /javascript:/i, /<[a-z][^>]*\son[a-z]+\s*=/i, /<script/i, /setAttribute\(\s*['"`]on/i, /@KAVRINO_/]) {
      assert.doesNotMatch(code, blocked);
    }
  });

  test('the page loads under the policy without a violation, in the shell and in demo mode', async () => {
    for (const shell of [{}, undefined]) {
      const { page } = await open({ shell });
      assert.deepEqual(await page.evaluate(() => window.__violations), []);
      assert.equal(await page.evaluate(() => typeof state), 'object');
    }
  });

  test('the policy is in force: an inline handler added to the page does not run', async () => {
    const { page, errors } = await open();
    // The image's own error listener runs after the inline one would have: once it ran, the handler had its
    // chance. The violation report arrives as an event of its own.
    await page.evaluate(() => new Promise((resolve) => {
      document.body.insertAdjacentHTML('beforeend', '<img src="data:," onerror="window.ran = true">');
      document.body.lastElementChild.addEventListener('error', resolve);
    }));
    assert.equal(await page.evaluate(() => window.ran), undefined);
    await page.waitForFunction(() => window.__violations.length > 0);
    assert.deepEqual(await page.evaluate(() => window.__violations), ['script-src-attr: inline']);
    errors.length = 0; // the refusal is what this test wants to see
  });

  test('the two logos are one artwork, differing in the fill alone', () => {
    const dark = pageFile('logo_fendal_dark.svg');
    const white = pageFile('logo_fendal_white.svg');
    assert.match(dark, /viewBox="0 0 623\.6 172\.8"/);
    assert.deepEqual(dark.match(/#[0-9a-f]{6}/gi), ['#0c1d2c']);
    assert.equal(white.replace('#ffffff', '#0c1d2c'), dark);
  });
});

// Sets the looks that the script switches later and reports which theme-dependent pictures show.
async function look(page, { theme, collapsed = false, vibrancy = true }) {
  return page.evaluate(([t, c, v]) => {
    const root = document.documentElement;
    if (t === undefined) delete root.dataset.theme; else root.dataset.theme = t;
    root.classList.toggle('no-vibrancy', !v);
    $('app').classList.toggle('collapsed', c);
    const shown = (selector) => [...document.querySelectorAll(selector)].filter((el) => el.checkVisibility())
      .map((el) => el.id || el.getAttribute('class'));
    return {
      pictures: shown('.logo, #btn-theme svg'),
      buttons: shown('.bar-actions button'),
      main: $('main').checkVisibility(),
      background: getComputedStyle($('app')).backgroundColor,
    };
  }, [theme, collapsed, vibrancy]);
}

const ALL_BUTTONS = ['btn-theme', 'btn-refresh', 'btn-settings', 'btn-collapse', 'btn-hide'];

describe('looks', () => {
  test('the dark look is the default and shows the white logo and the sun; the light one the reverse', async () => {
    const { page } = await open();
    const dark = { pictures: ['logo logo-dark', 'i-sun'], buttons: ALL_BUTTONS, main: true, background: 'rgba(4, 28, 44, 0.62)' };
    assert.deepEqual(await look(page, {}), dark);
    assert.deepEqual(await look(page, { theme: 'dark' }), dark);
    assert.deepEqual(await look(page, { theme: 'anything' }), dark);
    assert.deepEqual(await look(page, { theme: 'light' }),
      { ...dark, pictures: ['logo logo-light', 'i-moon'], background: 'rgba(246, 246, 248, 0.55)' });
  });

  test('outside the shell the window background is opaque', async () => {
    const { page } = await open();
    assert.equal((await look(page, { theme: 'dark', vibrancy: false })).background, 'rgb(14, 42, 60)');
    assert.equal((await look(page, { theme: 'light', vibrancy: false })).background, 'rgb(236, 236, 239)');
  });

  test('collapsed: one line with the strip and the collapse button pointing down, no logo in either theme', async () => {
    const { page } = await open({ viewport: { width: 340, height: 52 } });
    for (const theme of ['dark', 'light']) {
      const got = await look(page, { theme, collapsed: true });
      assert.deepEqual([got.pictures, got.buttons, got.main], [[], ['btn-collapse'], false], theme);
    }
    const geometry = await page.evaluate(() => {
      const box = (el) => el.getBoundingClientRect().toJSON();
      return {
        window: box($('app')), strip: box($('running')), bar: box(document.querySelector('.bar')),
        button: box($('btn-collapse')),
        turn: getComputedStyle(document.querySelector('#btn-collapse svg')).transform,
        stripPadding: getComputedStyle($('running')).padding,
        stripBackground: getComputedStyle($('running')).backgroundColor,
      };
    });
    assert.equal(geometry.strip.height, geometry.window.height - 2); // inside the 1-px edge
    assert.equal(geometry.bar.right, geometry.window.right - 1);
    assert.equal(geometry.bar.height, geometry.strip.height);
    assert.ok(geometry.button.right <= geometry.window.right - 6 && geometry.button.left >= geometry.strip.right - 40);
    assert.equal(geometry.turn, 'matrix(-1, 0, 0, -1, 0, 0)');
    assert.equal(geometry.stripPadding, '0px 40px 0px 12px');
    assert.equal(geometry.stripBackground, 'rgba(0, 0, 0, 0)');
  });

  test('a shown panel covers everything below the header and leaves the header usable', async () => {
    const { page } = await open();
    for (const panel of ['login', 'settings', 'note']) {
      const hits = await page.evaluate((id) => {
        for (const p of document.querySelectorAll('.panel')) p.hidden = p.id !== id;
        const at = (el) => { const r = el.getBoundingClientRect(); return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2); };
        return {
          buttons: [...document.querySelectorAll('.bar-actions button')].map((b) => at(b).closest('button')?.id),
          strip: at($('running')).closest('.panel')?.id,
          list: at($('list')).closest('.panel')?.id,
          foot: at(document.querySelector('.foot')).closest('.panel')?.id,
        };
      }, panel);
      assert.deepEqual(hits, { buttons: ALL_BUTTONS, strip: panel, list: panel, foot: panel }, panel);
    }
    const emptyErrorLine = await page.evaluate(() => {
      $('note').hidden = true;
      $('login').hidden = false;
      return $('login-err').getBoundingClientRect().height;
    });
    assert.equal(emptyErrorLine, 16);
  });

  test('only the header free space, the logos and the strip start a window move', async () => {
    const { page } = await open();
    const marked = await page.evaluate(() => {
      const hit = (x, y) => document.elementFromPoint(x, y).hasAttribute('data-trellis-drag-region');
      const box = (el) => el.getBoundingClientRect();
      const logo = box([...document.querySelectorAll('.logo')].find((l) => l.getBoundingClientRect().width));
      const actions = box(document.querySelector('.bar-actions'));
      const theme = box($('btn-theme'));
      const refresh = box($('btn-refresh'));
      const strip = box($('running'));
      const middle = (r) => r.y + r.height / 2;
      return {
        freeSpace: hit((logo.right + actions.left) / 2, middle(actions)),
        logo: hit(logo.x + logo.width / 2, middle(logo)),
        strip: hit(strip.x + strip.width / 2, middle(strip)),
        button: hit(theme.x + theme.width / 2, middle(theme)),
        buttonEdge: hit(refresh.x + 1, refresh.y + 1),
        betweenButtons: hit((theme.right + refresh.left) / 2, middle(theme)),
        tabs: hit(document.querySelector('.tabs').getBoundingClientRect().x + 5, middle(box(document.querySelector('.tabs')))),
      };
    });
    assert.deepEqual(marked, {
      freeSpace: true, logo: true, strip: true, button: false, buttonEdge: false, betweenButtons: false, tabs: false,
    });
  });

  // The screenshots are kept for a person to look at; the test makes sure each shows the look it is named after.
  test('renders in demo mode: dark, light and collapsed screenshots of the window', async () => {
    mkdirSync(SCREENSHOTS, { recursive: true });
    const dark = { pictures: ['logo logo-dark', 'i-sun'], main: true, background: 'rgb(14, 42, 60)' };
    const light = { pictures: ['logo logo-light', 'i-moon'], main: true, background: 'rgb(236, 236, 239)' };
    const collapsed = { pictures: [], main: false };
    const shots = [
      ['dark', { theme: 'dark', vibrancy: false }, 480, dark],
      ['light', { theme: 'light', vibrancy: false }, 480, light],
      ['collapsed-dark', { theme: 'dark', vibrancy: false, collapsed: true }, 52, { ...dark, ...collapsed }],
      ['collapsed-light', { theme: 'light', vibrancy: false, collapsed: true }, 52, { ...light, ...collapsed }],
    ];
    for (const [name, options, height, expected] of shots) {
      const { page } = await open({ viewport: { width: 340, height } });
      const { pictures, main, background } = await look(page, options);
      assert.deepEqual({ pictures, main, background }, expected, name);
      await page.evaluate(() => document.fonts.ready);
      const png = await page.screenshot({ path: path.join(SCREENSHOTS, `${name}.png`) });
      // A PNG's header holds its width and height: the picture is the window, whole.
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [340, height], name);
    }
  });
});
