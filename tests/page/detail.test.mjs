// A task's detail under its row: the detail block in each of its states.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage } from './harness.mjs';

const open = usePage();

// The detail block of task 7 with the given detail entry, close confirmation and task record, as the parts
// a person sees: each body line with its class and text, and each button with its icon and text.
function shownDetail(page, { entry, asking = false, task = {} }) {
  return page.evaluate(({ entry, asking, task }) => {
    details.clear();
    if (entry) details.set(7, entry);
    confirmClose = asking ? 7 : null;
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
