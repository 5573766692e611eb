// Starting the widget again while it runs, as a user does whose widget the desktop started at login and whose
// window is hidden: the widget that runs shows its window, and the new start ends without a window, tray icon
// or page of its own, so that no second page works on the same stored data. Two starts at the same moment
// leave one widget; widgets on two data directories run side by side, each reached by its own directory's
// starts only.
import assert from 'node:assert/strict';
import { readdirSync, readlinkSync } from 'node:fs';
import path from 'node:path';
import { freshDataHome, journey, useScene } from './lib/journey.mjs';
import { ENDING_LIMIT_MS, within } from './lib/limits.mjs';
import { clickTrayIcon } from './lib/steps.mjs';
import {
  findMainWindow, findTrayIcon, isViewable, startWidget, trayIcons, waitFor, widgetWindows, x, xprop,
} from './lib/widget.mjs';

useScene();

const APP_ID = 'cz.fendal.kavrino-widget';
// As a launcher hands it to the program that it starts.
const STARTUP_ID = 'kavrino-second-start';

const startOn = (dataHome, env = {}) => startWidget({ env: { XDG_DATA_HOME: dataHome, ...env } });

// The processes that hold the file open.
function processesWithOpen(file) {
  return readdirSync('/proc').filter((name) => /^\d+$/.test(name)).filter((pid) => {
    try {
      return readdirSync(`/proc/${pid}/fd`).some((fd) => readlinkSync(`/proc/${pid}/fd/${fd}`) === file);
    } catch {
      return false; // ended meanwhile, or another user's
    }
  }).map(Number);
}

journey('a second start shows the hidden window of the widget that runs, and opens nothing of its own', async ({ launch }) => {
  const widget = await launch({ dataHome: freshDataHome() });
  const icon = await widget.trayIcon();
  // WebKit's processes run by now: none of them has inherited the lock.
  assert.deepEqual(processesWithOpen(path.join(widget.dataHome, APP_ID, 'instance.lock')), [widget.pid]);
  await widget.page.clickControl('btn-hide');
  await waitFor(() => !isViewable(widget.windowId), { what: 'the window to hide' });

  const second = await startOn(widget.dataHome, { DESKTOP_STARTUP_ID: STARTUP_ID }).ended('the second start to end');
  assert.deepEqual(second, { code: 0, signal: null, stderr: '' });
  await waitFor(() => isViewable(widget.windowId), { what: 'the window to show again' });
  await waitFor(() => x('xdotool', 'getwindowfocus') === widget.windowId, { what: 'the focus in the window' });
  assert.match(xprop(widget.windowId, '_NET_STARTUP_ID'), new RegExp(`= "${STARTUP_ID}"$`));
  assert.deepEqual(widgetWindows(), [widget.windowId]);
  assert.deepEqual(trayIcons(), [icon]);
});

journey('two starts at the same moment leave one widget: one runs with its window, the other ends with 0', async () => {
  const dataHome = freshDataHome();
  const starts = [startOn(dataHome), startOn(dataHome)];
  try {
    const first = await within(Promise.race(starts.map((start) => start.exited.then((end) => ({ start, ...end })))),
      ENDING_LIMIT_MS, 'one of the two starts to end');
    assert.deepEqual({ code: first.code, signal: first.signal }, { code: 0, signal: null }, first.stderr);
    const running = starts.find((start) => start !== first.start);
    const pid = running.child.pid;
    const window = await waitFor(() => findMainWindow(pid), { what: "the running widget's window" });
    const icon = await waitFor(() => findTrayIcon(pid), { what: "the running widget's tray icon" });
    assert.equal(running.child.exitCode, null, 'the other start runs on');
    assert.deepEqual(widgetWindows(), [window]);
    assert.deepEqual(trayIcons(), [icon]);
  } finally {
    for (const start of starts) await start.stop();
  }
});

journey('widgets on two data directories run side by side, and a start shows the window of its own directory\'s', async ({ launch }) => {
  const one = await launch({ dataHome: freshDataHome() });
  const other = await launch({ dataHome: freshDataHome() });
  for (const widget of [one, other]) {
    await clickTrayIcon(widget, 1);
    await waitFor(() => !isViewable(widget.windowId), { what: 'the window to hide' });
  }

  const again = await startOn(other.dataHome).ended('the start on the second directory to end');
  assert.equal(again.code, 0, again.stderr);
  await waitFor(() => isViewable(other.windowId), { what: "the second directory's window to show" });
  // The window shows before the widget answers, and the start ended only once it had answered.
  assert.equal(isViewable(one.windowId), false, "the first directory's window stays hidden");
  assert.equal(one.child.exitCode, null);
  assert.equal(other.child.exitCode, null);
});
