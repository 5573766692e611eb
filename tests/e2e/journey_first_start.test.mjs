// A first start as a new user meets it: the sign-in panel, a token typed, the tasks listed, a stopwatch run
// into one time entry, a double click that writes nothing, the window collapsed and expanded, and sign-out.
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { findNode, playButtonOf, pressKey } from './lib/page.mjs';
import {
  TOKEN, journey, startScene, startService, freshDataHome, trayTitle, storedToken, forgetStoredToken,
  timeEntryPosts,
} from './lib/journey.mjs';
import { geometry, waitFor, x } from './lib/widget.mjs';

let scene;
let service;
before(async () => {
  scene = await startScene();
  service = await startService();
});
after(async () => {
  await service.close();
  await scene.stop();
});

// The fake service's open tasks of the signed-in user, as the list shows them.
const TASKS = ['Opravit přihlášení do administrace', 'Připravit nabídku pro nového klienta',
  'Aktualizovat dokumentaci API', 'Zkontrolovat zálohy serveru'];

async function signIn(page) {
  await page.control('key');
  assert.equal(storedToken(), null, 'nothing is stored before the sign-in');
  await page.typeInto('key', TOKEN);
  pressKey('Return');
  await page.until((nodes) => TASKS.every((subject) => playButtonOf(nodes, subject)), 'the tasks listed');
  assert.ok(storedToken() === TOKEN, 'the typed token is the one in the secret store');
  assert.equal(findNode(await page.windows(), (n) => n.id === 'key'), undefined, 'the sign-in panel is closed');
}

const runButton = (nodes) => findNode(nodes, (n) => n.id === 'btn-run');

function clockSeconds(nodes) {
  const [h, m, s] = findNode(nodes, (n) => /^\d+:\d\d:\d\d$/.test(n.text)).text.split(':').map(Number);
  return h * 3600 + m * 60 + s;
}

// Hours as the stop computes them from a run's milliseconds.
const hoursOf = (ms) => Math.max(0.001, Math.round(ms / 3600) / 1000);

// The window is made 400 logical pixels high first, so that its expansion shows the remembered height and
// not the default one.
async function collapseAndExpand(widget, scale) {
  const { page, windowId } = widget;
  x('xdotool', 'windowsize', windowId, String(340 * scale), String(400 * scale));
  await waitFor(() => geometry(windowId).height === 400 * scale, { what: 'the window resized' });
  const expanded = geometry(windowId);
  await page.clickControl('btn-collapse');
  await waitFor(() => geometry(windowId).height === 52 * scale, { what: `a window ${52 * scale} px high` });
  assert.equal(geometry(windowId).width, expanded.width);
  await page.clickControl('btn-collapse');
  await waitFor(() => geometry(windowId).height === expanded.height, { what: 'the remembered height back' });
}

journey('first start: a typed token signs in, a run becomes one entry, a double click none, sign-out forgets the token', async ({ launch }) => {
  forgetStoredToken();
  const widget = await launch({ dataHome: freshDataHome() });
  const { page } = widget;
  await signIn(page);

  const icon = await widget.trayIcon();
  assert.equal(trayTitle(icon), '');
  const subject = 'Připravit nabídku pro nového klienta';
  const startClick = Date.now();
  await page.click(playButtonOf(await page.windows(), subject));
  await page.until((nodes) => runButton(nodes).name === 'Zastavit', 'the strip to run');
  const startSeen = Date.now();
  await page.showsText(/^Interní\nPřipravit nabídku pro nového klienta\n0:00:\d\d$/m, 'the running task in the strip');
  await waitFor(() => trayTitle(icon) === '0:00', { what: 'the tray title 0:00' });
  await page.until((nodes) => clockSeconds(nodes) >= 3, 'a run of three seconds');
  const stopClick = Date.now();
  await page.clickControl('btn-run');
  await waitFor(() => timeEntryPosts(service.log()).length === 1, { what: 'one time entry' });
  const stopSeen = Date.now();
  const [{ text, entry }] = timeEntryPosts(service.log());
  // The native side writes every object's members in ascending order of their keys.
  assert.match(text, /^\{"timeEntry":\{"activityId":\d+,"comments":"","hours":[\d.]+,"issueId":102,"spentOn":"\d{4}-\d\d-\d\d"\}\}$/);
  assert.ok(entry.hours >= hoursOf(stopClick - startSeen) && entry.hours <= hoursOf(stopSeen - startClick),
    `${entry.hours} h for a run of ${stopClick - startSeen} to ${stopSeen - startClick} ms`);
  await waitFor(() => trayTitle(icon) === '', { what: 'the tray title to clear' });

  // A double click on a play button: a run under one second, which writes nothing.
  const quick = playButtonOf(await page.windows(), 'Aktualizovat dokumentaci API');
  await page.click(quick);
  x('xdotool', 'click', '1');
  await page.showsText(/Kratší než sekunda, nezapsáno/);

  await collapseAndExpand(widget, 1);

  await page.clickControl('btn-settings');
  await page.clickControl('btn-logout');
  await page.control('key');
  assert.equal(storedToken(), null, 'sign-out removed the token');
  assert.deepEqual(timeEntryPosts(service.log()).map((p) => p.entry.issueId), [102], 'the double click wrote nothing');
});

journey('at scale 2 the collapsed window is 52 logical pixels high and expands to its remembered height', async ({ launch }) => {
  forgetStoredToken();
  const widget = await launch({ dataHome: freshDataHome(), scale: 2 });
  await signIn(widget.page);
  await collapseAndExpand(widget, 2);
});
