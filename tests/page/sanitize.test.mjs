// The task description's sanitiser: what it keeps of ordinary descriptions, and what is left of hostile ones
// once the page shows them (fixtures/hostile-descriptions.mjs).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { callsOf, usePage } from './harness.mjs';
import { HOSTILE } from './fixtures/hostile-descriptions.mjs';

const open = usePage();
// The checks look for script that runs, not for script that the page's policy stops. Under the policy,
// Chromium also reports each handler attribute of the sanitiser's inert document as a violation on the
// console when it parses it, though nothing there ever runs.
const BARE = { bypassCSP: true };
const SHELL = { ...BARE, shell: { api: { value: null } } };

function sanitized(page, inputs) {
  return page.evaluate((texts) => texts.map((text) => sanitize(text)), inputs);
}

describe('sanitize', () => {
  const cases = [
    ['nothing', undefined, ''],
    ['null', null, ''],
    ['plain text is escaped', 'a < b & "c" > d', 'a &lt; b &amp; "c" &gt; d'],
    ['every allowed element stays, names in any case',
      '<P>a<BR><b>b</b><Strong>c</Strong><i>d</i><em>e</em><u>f</u><s>g</s></P><ul><li>h</li></ul><ol><li>i</li></ol>' +
      '<h1>j</h1><h2>k</h2><h3>l</h3><blockquote>m</blockquote><pre>n</pre><code>o</code><span>p</span>',
      '<p>a<br><b>b</b><strong>c</strong><i>d</i><em>e</em><u>f</u><s>g</s></p><ul><li>h</li></ul><ol><li>i</li></ol>' +
      '<h1>j</h1><h2>k</h2><h3>l</h3><blockquote>m</blockquote><pre>n</pre><code>o</code><span>p</span>'],
    ['a div becomes a paragraph', '<div>a</div><DIV><b>b</b></DIV>', '<p>a</p><p><b>b</b></p>'],
    ['no attribute is kept', '<p class="x" style="color:red" id="y" title="t" onclick="f()">a</p><span lang="cs">b</span>',
      '<p>a</p><span>b</span>'],
    ['a link leaves its text', '<p>Viz <a href="https://example.com/">zadání</a>.</p>', '<p>Viz zadání.</p>'],
    ['other elements leave their content', '<table><tr><td>a</td><td><font color=red>b</font></td></tr></table>' +
      '<h4>c</h4><label>d</label><center><big>e</big></center>', 'abcde'],
    ['dropped with their content: script, style, iframe, object, img, svg',
      '<p>a<script>x()</script><style>p{}</style><iframe>f</iframe><object><p>o</p></object><img src="i.png">' +
      '<svg><text>s</text></svg>b</p>', '<p>ab</p>'],
    ['comments go', '<p>a<!-- note -->b</p>', '<p>ab</p>'],
    ['only what is inside the wrapper counts', '<p>a</p></div><p>b</p>', '<p>a</p>'],
    ['a frameset replaces the body and leaves nothing', '<frameset></frameset>', ''],
    ['checklist items', '<ul><li data-list="checked">a</li><li data-list="unchecked">b</li><li data-list="bullet">c</li>' +
      '<li>d</li></ul>', '<ul><li class="done check">a</li><li class="check">b</li><li>c</li><li>d</li></ul>'],
    ['entities stay text, a no-break space stays one', '&lt;b&gt;&amp;nbsp;&nbsp;&#x17E;', '&lt;b&gt;&amp;nbsp;&nbsp;ž'],
  ];
  test('keeps text and the allowed elements, drops the rest', async () => {
    const { page } = await open(BARE);
    const outputs = await sanitized(page, cases.map(([, input]) => input));
    for (const [i, [name, , expected]] of cases.entries()) assert.equal(outputs[i], expected, name);
  });

  const trailing = [
    ['empty, blank, no-break and line-break paragraphs at the end go',
      '<p>a</p><p></p><p> </p><p>&nbsp;</p><p><br></p><p>\n&nbsp; <br><br> </p>', '<p>a</p>'],
    ['a trailing div that is empty goes too', '<p>a</p><div><br></div>', '<p>a</p>'],
    ['a description of nothing but empty paragraphs is empty', '<p><br></p><p>&nbsp;</p>', ''],
    ['empty paragraphs before content stay', '<p></p><p>a</p>', '<p></p><p>a</p>'],
    ['white space after the last one keeps the run', '<p>a</p><p></p>\n', '<p>a</p><p></p>\n'],
    ['only the run after the last white space goes', '<p>a</p><p></p>\n<p></p><p><br></p>', '<p>a</p><p></p>\n'],
    ['a paragraph with an element stays', '<p>a</p><p><span> </span></p>', '<p>a</p><p><span> </span></p>'],
    ['a trailing paragraph with text stays', '<p></p><p>x</p>', '<p></p><p>x</p>'],
    ['the empty paragraph inside a paragraph is not a trailing one', '<div>a<div></div></div>', '<p>a<p></p></p>'],
    ['a preformatted block is not a paragraph', '<p>a</p><pre> </pre>', '<p>a</p><pre> </pre>'],
  ];
  test('removes the run of empty paragraphs at the very end only', async () => {
    const { page } = await open(BARE);
    const outputs = await sanitized(page, trailing.map(([, input]) => input));
    for (const [i, [name, , expected]] of trailing.entries()) assert.equal(outputs[i], expected, name);
  });

  test('a long run of empty paragraphs goes, and the paragraphs before it stay', async () => {
    const { page } = await open(BARE);
    const [output] = await sanitized(page, [`<p>a</p>${'<p></p>'.repeat(50)}<p>b</p>${'<p><br></p>'.repeat(50000)}`]);
    assert.equal(output, `<p>a</p>${'<p></p>'.repeat(50)}<p>b</p>`);
  });
});

// Problems with the markup under `root`: anything but text and the allowed elements in the HTML namespace,
// any attribute but the checklist classes on list items. Runs in the page.
function markupProblems(root) {
  const KEPT = new Set(['P', 'BR', 'B', 'STRONG', 'I', 'EM', 'U', 'S', 'UL', 'OL', 'LI', 'H1', 'H2', 'H3', 'BLOCKQUOTE',
    'PRE', 'CODE', 'SPAN']);
  const problems = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_ALL);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.nodeType === Node.TEXT_NODE) continue;
    if (node.nodeType !== Node.ELEMENT_NODE) {
      problems.push(`node of type ${node.nodeType}`);
      continue;
    }
    if (node.namespaceURI !== 'http://www.w3.org/1999/xhtml' || !KEPT.has(node.tagName)) {
      problems.push(`element ${node.namespaceURI} ${node.tagName}`);
    }
    for (const { name, value } of node.attributes) {
      const checklist = name === 'class' && node.tagName === 'LI' &&
        value.split(' ').every((c) => c === 'done' || c === 'check');
      if (!checklist) problems.push(`attribute ${name}="${value}" on ${node.tagName}`);
    }
  }
  return problems;
}

// Shows each case's description, sanitised, as the open detail of the one task in the list, one case at a
// time, and reports the list's parts down to the description (a description must stay inside its element)
// and the description's markup problems. The page parses the text again as it draws the list, with
// scripting on: a sanitised text that parses differently there than in the sanitiser's inert document shows.
async function showEachSanitised(page, cases) {
  await page.evaluate(`window.markupProblems = ${markupProblems}`);
  return page.evaluate((list) => list.map(({ name, html }, id) => {
    session.mine = [{ id, subject: name, projectName: '', due: null }];
    session.openId = id;
    session.details.set(id, { html: sanitize(html), status: '', closed: false });
    renderList();
    const detail = $('list').querySelector('.detail');
    const desc = detail.querySelector('.desc');
    return {
      name,
      parts: [$('list'), $('list').firstElementChild, detail].map((el) => [...el.children].map((c) => c.className)),
      buttons: detail.querySelectorAll('.detail-btns > button').length,
      problems: desc ? markupProblems(desc) : [],
    };
  }), cases);
}

// Markup that runs in any live page without a content-security policy: once it has run, so would have a
// hostile description shown before it.
const SENTINEL = '<img src="data:,x" onerror="api(\'GET\',\'/sentinel\')"><details open ontoggle="api(\'GET\',\'/sentinel\')">' +
  '</details>';

async function pathsAsked(page) {
  return (await callsOf(page, 'api')).map((c) => c.args.path);
}

describe('hostile descriptions', () => {
  test('shown as a detail, each leaves only allowed elements, text and the checklist classes', async () => {
    const { page } = await open(SHELL);
    for (const shown of await showEachSanitised(page, HOSTILE)) {
      const body = shown.parts[2][0] === 'desc' ? 'desc' : 'muted';
      const parts = [['entry open'], ['item', 'detail'], [body, 'detail-btns']];
      assert.deepEqual(shown, { name: shown.name, parts, buttons: 2, problems: [] });
    }
  });

  test('as they are, the cases marked so run their script in a live page', async () => {
    const { page } = await open(SHELL);
    const live = HOSTILE.filter((c) => c.runsRaw);
    await page.evaluate((cases) => { $('list').innerHTML = cases.map((c) => c.html).join(''); }, live);
    await page.waitForFunction((names) => names.every((n) => window.__fake.calls.some((c) => c.args?.path === `/xss/${n}`)),
      live.map((c) => c.name));
  });

  test('sanitised and shown together in a live page without its policy, none runs, not even when used', async () => {
    const { page } = await open(SHELL);
    await page.evaluate((cases) => {
      cases.forEach(({ html }, id) => session.details.set(id, { html: sanitize(html), status: '', closed: false }));
      $('list').innerHTML = cases.map((c, id) => detailHtml({ id })).join('');
      for (const el of $('list').querySelectorAll('.desc *')) {
        el.focus();
        el.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
        el.click();
      }
    }, HOSTILE);
    await page.evaluate((sentinel) => $('list').insertAdjacentHTML('beforeend', sentinel), SENTINEL);
    await page.waitForFunction(() => window.__fake.calls.filter((c) => c.args?.path === '/sentinel').length === 2);
    assert.deepEqual((await pathsAsked(page)).filter((p) => p.startsWith('/xss/')), []);
  });
});
