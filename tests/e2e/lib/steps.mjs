// What a person does in the widget's page and what they see there, in the terms of its controls: signing in,
// starting and stopping the stopwatch, reading its clock.
import assert from 'node:assert/strict';
import { allNodes, findNode, pressKey } from './page.mjs';
import { TOKEN, freshDataHome, storedToken, forgetStoredToken } from './journey.mjs';
import { centre, clickAt, geometry } from './widget.mjs';

// The fake service's open tasks of the signed-in user, as the list shows them.
const TASKS = ['Opravit přihlášení do administrace', 'Připravit nabídku pro nového klienta',
  'Aktualizovat dokumentaci API', 'Zkontrolovat zálohy serveru'];

// The play/stop button of the list's row that shows a task's subject. WebKit leaves the row's plain boxes out
// of the tree, so the button and the subject are neighbours: the button comes right before the subject.
export function playButtonOf(nodes, subject) {
  for (const node of allNodes(nodes)) {
    const at = node.children.findIndex((c) => c.text === subject);
    const button = node.children[at - 1];
    if (at > 0 && button.role === 'push button') return button;
  }
  return undefined;
}

// The sign-in panel, as it shows when the page asks for the token.
export const signInShown = (nodes) => findNode(nodes, (n) => n.id === 'key' && n.width > 0);

// The sign-in panel of a first start: the token typed into the key field and Enter.
async function signIn(page) {
  await page.control('key');
  assert.equal(storedToken(), null, 'nothing is stored before the sign-in');
  await page.typeInto('key', TOKEN);
  pressKey('Return');
  await page.until((nodes) => TASKS.every((subject) => playButtonOf(nodes, subject)), 'the tasks listed');
  assert.ok(storedToken() === TOKEN, 'the typed token is the one in the secret store');
  assert.equal(findNode(await page.windows(), (n) => n.id === 'key'), undefined, 'the sign-in panel is closed');
}

// A widget on a first start, signed in.
export async function signedIn(launch, options = {}) {
  forgetStoredToken();
  const widget = await launch({ dataHome: freshDataHome(), ...options });
  await signIn(widget.page);
  return widget;
}

const runButton = (nodes) => findNode(nodes, (n) => n.id === 'btn-run');

export const isRunning = (nodes) => runButton(nodes)?.name === 'Zastavit';

// The strip's clock, H:MM:SS, in seconds.
export function clockSeconds(nodes) {
  const [h, m, s] = findNode(nodes, (n) => /^\d+:\d\d:\d\d$/.test(n.text)).text.split(':').map(Number);
  return h * 3600 + m * 60 + s;
}

// Starts the stopwatch with a task row's play button; the times between which the run began.
export async function startRun(page, subject) {
  const button = await page.until((nodes) => playButtonOf(nodes, subject), `the row of ${subject}`);
  const clicked = Date.now();
  page.click(button);
  await page.until(isRunning, 'the strip to run');
  return { clicked, seen: Date.now() };
}

// Hours as the stop computes them from a run's milliseconds.
export const hoursOf = (ms) => Math.max(0.001, Math.round(ms / 3600) / 1000);

// The hours of a run between its start (`began`: clicked, seen) and its stop (`ended`: clicked, seen) lie
// between those of the shortest and the longest run that these moments allow.
export function assertHours(hours, began, ended) {
  const [least, most] = [hoursOf(ended.clicked - began.seen), hoursOf(ended.seen - began.clicked)];
  assert.ok(hours >= least && hours <= most, `${hours} h, not within ${least} to ${most} h`);
}

export async function clickTrayIcon(widget, button) {
  clickAt(centre(geometry(await widget.trayIcon())), button);
}

// Opens the tray icon's menu with a right click and chooses an item by its name.
export async function chooseFromTrayMenu(widget, name) {
  await clickTrayIcon(widget, 3);
  const item = await widget.page.until((nodes) => findNode(nodes, (n) => n.role === 'menu item' && n.name === name),
    `the menu item ${name}`);
  widget.page.click(item);
}
