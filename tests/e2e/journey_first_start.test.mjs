// A first start as a new user meets it: the sign-in panel, a token typed, the tasks listed, a stopwatch run
// into one time entry, a double click that writes nothing, the window collapsed and expanded, and sign-out.
import assert from 'node:assert/strict';
import { journey, useScene, trayTitle, storedToken, timeEntryPosts } from './lib/journey.mjs';
import {
  signedIn, startRun, playButtonOf, isRunning, clockSeconds, assertHours,
} from './lib/steps.mjs';
import { geometry, waitFor, x } from './lib/widget.mjs';

const scene = useScene();

// The window is made 400 logical pixels high first, so that its expansion shows the remembered height and
// not the default one.
async function collapseAndExpand(widget, scale) {
  const { page, windowId } = widget;
  x('xdotool', 'windowsize', windowId, String(340 * scale), String(400 * scale));
  await waitFor(() => geometry(windowId).height === 400 * scale, { what: 'the window resized' });
  await page.clickControl('btn-collapse');
  await waitFor(() => geometry(windowId).height === 52 * scale, { what: `a window ${52 * scale} px high` });
  assert.equal(geometry(windowId).width, 340 * scale);
  await page.clickControl('btn-collapse');
  await waitFor(() => geometry(windowId).height === 400 * scale, { what: 'the remembered height back' });
}

journey('first start: a typed token signs in, a run becomes one entry, a double click none, sign-out forgets the token', async ({ launch }) => {
  const widget = await signedIn(launch);
  const { page } = widget;
  const icon = await widget.trayIcon();
  assert.equal(trayTitle(icon), '');

  const began = await startRun(page, 'Připravit nabídku pro nového klienta');
  await page.showsText(/^Interní\nPřipravit nabídku pro nového klienta\n0:00:\d\d$/m, 'the running task in the strip');
  await waitFor(() => trayTitle(icon) === '0:00', { what: 'the tray title 0:00' });

  await page.until((nodes) => clockSeconds(nodes) >= 3, 'a run of three seconds');
  const stopClicked = Date.now();
  await page.clickControl('btn-run');
  await waitFor(() => timeEntryPosts(scene.log()).length === 1, { what: 'one time entry' });
  const [{ text, entry }] = timeEntryPosts(scene.log());
  assertHours(entry.hours, began, { clicked: stopClicked, seen: Date.now() });
  // The native side writes every object's members in ascending order of their keys.
  assert.match(text, /^\{"timeEntry":\{"activityId":\d+,"comments":"","hours":[\d.]+,"issueId":102,"spentOn":"\d{4}-\d\d-\d\d"\}\}$/);
  await waitFor(() => trayTitle(icon) === '', { what: 'the tray title to clear' });

  // A double click on a play button: a run under one second.
  page.click(playButtonOf(await page.windows(), 'Aktualizovat dokumentaci API'));
  x('xdotool', 'click', '1');
  await page.showsText(/Kratší než sekunda, nezapsáno/);
  assert.ok(!isRunning(await page.windows()));
  // Entries are written one at a time, oldest first: once a later run's entry has arrived, a write of the
  // double click would have arrived before it.
  await startRun(page, 'Zkontrolovat zálohy serveru');
  await page.until((nodes) => clockSeconds(nodes) >= 1, 'a run of a second');
  await page.clickControl('btn-run');
  await waitFor(() => timeEntryPosts(scene.log()).some((p) => p.entry.issueId === 104), { what: "the later run's entry" });
  assert.deepEqual(timeEntryPosts(scene.log()).map((p) => p.entry.issueId), [102, 104], 'the double click wrote nothing');

  await collapseAndExpand(widget, 1);

  await page.clickControl('btn-settings');
  await page.clickControl('btn-logout');
  await page.control('key');
  assert.equal(storedToken(), null, 'sign-out removed the token');
});

journey('at scale 2 the collapsed window is 52 logical pixels high and expands to its remembered height', async ({ launch }) => {
  await collapseAndExpand(await signedIn(launch, { scale: 2 }), 2);
});
