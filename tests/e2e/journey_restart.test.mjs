// A stopwatch that runs when the widget ends, by a crash or by "Ukoncit" in the tray menu, goes on from its
// stored start at the next start, and its stop writes one entry for the whole time; a run waiting for its note
// when the widget is killed asks for it again. A crash of the page's web process alone loads the page again,
// and the run goes on there.
import assert from 'node:assert/strict';
import {
  journey, useScene, trayTitle, timeEntryPosts, changeStoredPageState, freshDataHome,
} from './lib/journey.mjs';
import {
  signedIn, startRun, clockSeconds, assertHours, clickTrayIcon, chooseFromTrayMenu,
} from './lib/steps.mjs';
import { pressKey } from './lib/page.mjs';
import { isViewable, waitFor } from './lib/widget.mjs';

const scene = useScene();
const SUBJECT = 'Opravit přihlášení do administrace';

// The next start on the same stored state: the strip runs on the same task from the stored start, and the
// stop writes that one run.
async function runGoesOn(launch, dataHome, began, title) {
  await runGoesOnIn(await launch({ dataHome }), began, title);
}

async function runGoesOnIn(widget, began, title) {
  const { page } = widget;
  await page.showsText(new RegExp(`^Web Fendal\\n${SUBJECT}\\n\\d+:\\d\\d:\\d\\d$`, 'm'), 'the running task in the strip');
  const readFrom = Date.now();
  const shown = clockSeconds(await page.windows());
  const readUntil = Date.now();
  // The clock ticks once a second, so it may lag the moment of reading by up to a second.
  assert.ok(shown >= Math.floor((readFrom - began.seen) / 1000) - 1 && shown <= (readUntil - began.clicked) / 1000,
    `the clock shows ${shown} s, ${(readFrom - began.seen) / 1000} s after the start`);
  await waitFor(async () => trayTitle(await widget.trayIcon()) === title, { what: `the tray title ${title}` });

  const stopClicked = Date.now();
  await page.clickControl('btn-run');
  await waitFor(() => timeEntryPosts(scene.log()).length === 1, { what: 'one time entry' });
  const stopSeen = Date.now();
  const [{ entry }] = timeEntryPosts(scene.log());
  assert.equal(entry.issueId, 101);
  assertHours(entry.hours, began, { clicked: stopClicked, seen: stopSeen });
}

journey('a stopwatch running when the widget is killed goes on at the next start, the hour it was down too; its stop writes one entry', async ({ launch }) => {
  scene.service().reset();
  const widget = await signedIn(launch);
  const began = await startRun(widget.page, SUBJECT);
  await widget.kill();
  // As if the widget had stayed down for an hour and five minutes: the run began that much earlier.
  const down = 65 * 60 * 1000;
  changeStoredPageState(widget.dataHome, (state) => { state.running.start -= down; });
  await runGoesOn(launch, widget.dataHome, { clicked: began.clicked - down, seen: began.seen - down }, '1:05');
});

journey('tray: a left click hides and shows the window, "Zobrazit" shows it, "Ukoncit" loses no running time', async ({ launch }) => {
  scene.service().reset();
  const widget = await signedIn(launch);
  const began = await startRun(widget.page, SUBJECT);

  await clickTrayIcon(widget, 1);
  await waitFor(() => !isViewable(widget.windowId), { what: 'the window to hide' });
  await clickTrayIcon(widget, 1);
  await waitFor(() => isViewable(widget.windowId), { what: 'the window to show' });
  await clickTrayIcon(widget, 1);
  await waitFor(() => !isViewable(widget.windowId), { what: 'the window to hide' });
  await chooseFromTrayMenu(widget, 'Zobrazit');
  await waitFor(() => isViewable(widget.windowId), { what: '"Zobrazit" to show the window' });

  await chooseFromTrayMenu(widget, 'Ukoncit');
  const { code, signal } = await widget.ended();
  assert.deepEqual({ code, signal }, { code: 0, signal: null });
  await runGoesOn(launch, widget.dataHome, began, '0:00');
});

// Ends the widget's web process as a crash would, once it shows the page, and waits for the widget's line on
// it. (WebKit ends the whole widget when a web process ends before it has finished starting.)
async function crashPage(widget, line) {
  await widget.page.control('btn-run');
  process.kill(widget.webProcess(), 'SIGKILL');
  await waitFor(() => widget.stderr().includes(line), { what: `the widget to say "${line}"` });
}

journey('the page\'s web process crashing: the page loads again, and the run goes on from its start', async ({ launch }) => {
  scene.service().reset();
  const widget = await signedIn(launch);
  const began = await startRun(widget.page, SUBJECT);
  await crashPage(widget, 'web process crashed; loading the page again');
  await runGoesOnIn(widget, began, '0:00');
});

journey('a page whose web process crashes again right after it was loaded again is left ended', async ({ launch }) => {
  const widget = await launch({ dataHome: freshDataHome() });
  await crashPage(widget, 'web process crashed; loading the page again');
  await crashPage(widget, 'web process crashed again right after the page was loaded again; left ended');
});

journey('a run whose note panel is open when the widget is killed asks for its note at the next start', async ({ launch }) => {
  scene.service().reset();
  const widget = await signedIn(launch);
  const { page } = widget;
  await page.clickControl('btn-settings');
  await page.clickControl('ask-note');
  await page.clickControl('btn-settings-close');
  await startRun(page, SUBJECT);
  await page.until((nodes) => clockSeconds(nodes) >= 2, 'a run of two seconds');
  await page.clickControl('btn-run');
  await page.showsText(/^Co jsi dělal\?$/m, 'the note panel');
  await widget.kill();

  const again = await launch({ dataHome: widget.dataHome });
  await again.page.showsText(new RegExp(`^${SUBJECT} · \\d+ s$`, 'm'), 'the note panel for the run');
  await again.page.typeInto('note-text', 'Oprava chyby');
  pressKey('Return');
  await waitFor(() => timeEntryPosts(scene.log()).length === 1, { what: 'one time entry' });
  const [{ entry }] = timeEntryPosts(scene.log());
  assert.deepEqual([entry.issueId, entry.comments], [101, 'Oprava chyby']);
});
