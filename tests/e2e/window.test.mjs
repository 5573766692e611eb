// The widget's window as the X server sees it, and moving it with the pointer from its header: on a bare screen,
// where GDK moves the window itself, and under a window manager (openbox), which GDK asks to move it.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { homedir } from 'node:os';
import path from 'node:path';
import { ENDING_LIMIT_MS, within } from './lib/limits.mjs';
import { ACCESSIBLE, pageOf } from './lib/page.mjs';
import {
  startWidget, startWindowManager, waitFor, findMainWindow, geometry, handled, webProcessOf, xprop, x, clickAt,
  centre,
} from './lib/widget.mjs';

const widget = startWidget({ env: ACCESSIBLE });
after(() => widget.stop());

test('the window "main" opens undecorated, on top, without a taskbar entry, 340 x 480, at least 260 x 52', async () => {
  const id = await waitFor(() => findMainWindow(widget.child.pid), { what: 'the widget window' });
  const size = geometry(id);
  assert.deepEqual([size.width, size.height], [340, 480]);

  const state = xprop(id, '_NET_WM_STATE');
  assert.match(state, /_NET_WM_STATE_ABOVE/);
  assert.match(state, /_NET_WM_STATE_SKIP_TASKBAR/);
  assert.match(state, /_NET_WM_STATE_SKIP_PAGER/);
  // Motif hints: flags carry "decorations" (0x2) and the decorations field is 0.
  assert.match(xprop(id, '_MOTIF_WM_HINTS'), /= 0x2, 0x0, 0x0/);
  assert.match(xprop(id, 'WM_NORMAL_HINTS'), /minimum size: 260 by 52/);
  assert.match(xprop(id, '_NET_WM_NAME'), /"Kavrinově"/);
});

const BARE_SCREEN = { name: 'on a bare screen', start: async () => ({ settled: async () => {}, stop: async () => {} }) };
const WINDOW_MANAGER = { name: 'under a window manager', start: startWindowManager };

// Runs `body` with a widget of its own on the desktop, once its page is there: the drag regions' handler is the
// page's, and a press before the page is there moves nothing. The widget keeps its page's storage to itself,
// so that what a test changes there (the collapsed window) stays with it.
async function onDesktop(desktop, body) {
  const wm = await desktop.start();
  const own = startWidget({ env: { ...ACCESSIBLE, XDG_DATA_HOME: mkdtempSync(path.join(homedir(), 'window-')) } });
  try {
    const id = await waitFor(() => findMainWindow(own.child.pid), { what: 'the widget window' });
    const page = pageOf(own.child.pid);
    await page.control('btn-run');
    await body({ id, page, wm, pid: own.child.pid });
  } finally {
    await own.stop();
    await wm.stop();
  }
}

function pointTo(id, point) {
  x('xdotool', 'mousemove', String(point.x), String(point.y));
  handled(id);
}

// The header's left end, a drag region (the logo).
function logoOf(window) {
  return { x: window.x + 20, y: window.y + 12 };
}

function position(window) {
  return [window.x, window.y];
}

// Moves the pointer a few steps on with no button held; the window manager has handled each step by the end.
async function wander(id, wm, from) {
  for (let step = 1; step <= 3; step++) pointTo(id, { x: from.x + step * 20, y: from.y + step * 16 });
  await wm.settled();
}

for (const desktop of [BARE_SCREEN, WINDOW_MANAGER]) {
  test(`${desktop.name}: a left press held on a drag region moves the window with the pointer`, () =>
    onDesktop(desktop, async ({ id, wm }) => {
      const before = geometry(id);
      const start = logoOf(before);
      const moveTo = (step) => pointTo(id, { x: start.x + step * 10, y: start.y + step * 8 });
      moveTo(0);
      x('xdotool', 'mousedown', '1');
      // The page asks for the move once the press has reached it, which may be after the first steps: the
      // pointer goes on until the window follows it, and from then on every step moves the window.
      let step = 0;
      await waitFor(async () => {
        step = Math.min(step + 1, 9);
        moveTo(step);
        await wm.settled();
        return geometry(id).x !== before.x;
      }, { what: 'the window to follow the pointer' });
      while (step < 10) moveTo(++step);
      x('xdotool', 'mouseup', '1');
      handled(id);
      await wm.settled();
      const moved = geometry(id);
      assert.deepEqual([moved.x - before.x, moved.y - before.y], [100, 80]);

      // The release ended the move.
      await wander(id, wm, { x: start.x + 100, y: start.y + 80 });
      assert.deepEqual(position(geometry(id)), position(moved), 'the window followed the pointer after the release');
    }));

  test(`${desktop.name}: a tap on a drag region (press and release at once) leaves the window where it is`, () =>
    onDesktop(desktop, async ({ id, page, wm }) => {
      const before = geometry(id);
      const collapse = centre(await page.control('btn-collapse'));
      pointTo(id, logoOf(before));
      // A touchpad's tap: the release follows the press at once, before the page can ask for the move.
      x('xdotool', 'mousedown', '1', 'mouseup', '1');
      handled(id);
      // The page's request for the move comes after the tap, and before the page's calls for a click that
      // follows it: once the collapse button's click has collapsed the window, the request has been answered.
      // A window that followed the pointer to the button has moved instead.
      clickAt(collapse);
      handled(id);
      await wm.settled();
      const after = await waitFor(() => {
        const now = geometry(id);
        return (now.height < before.height || now.x !== before.x || now.y !== before.y) && now;
      }, { what: 'the window to collapse' });
      assert.deepEqual(position(after), position(before), 'the window followed the pointer after the tap');

      await wander(id, wm, collapse);
      assert.deepEqual(position(geometry(id)), position(before), 'the window followed the pointer after the tap');
    }));
}

// Counts the requests to move or resize a window that clients send to the window manager (_NET_WM_MOVERESIZE):
// X passes them to every client that watches the root window's children, here xev. Returns once xev watches.
async function watchMoveRequests(wm) {
  const child = spawn('xev', ['-root', '-event', 'substructure'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  let output = '';
  child.stdout.on('data', (chunk) => { output += chunk; });
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    await within(exited, ENDING_LIMIT_MS, 'xev to end');
  };
  // The window manager's barrier sends such a message to the root window (_NET_NUMBER_OF_DESKTOPS).
  await waitFor(async () => {
    await wm.settled();
    return output.includes('(_NET_NUMBER_OF_DESKTOPS)');
  }, { what: 'xev to watch the root window' }).catch(async (error) => {
    await stop();
    throw error;
  });
  return { count: () => output.split('(_NET_WM_MOVERESIZE)').length - 1, stop };
}

// A window manager takes the pointer for a move some time after the widget asked for it. A release that comes
// in between reaches the widget, and the move must end there (GDK calls it off: _NET_WM_MOVERESIZE_CANCEL), or
// the window manager, once it gets to the request, moves the window with the pointer until the next click. Here
// the window manager waits (SIGSTOP) from the press until the release, and the page asks for the move only once
// the press has reached the widget: its web process waits (SIGSTOP) until then.
test('under a window manager: a release that comes before the window manager took the pointer ends the move', () =>
  onDesktop(WINDOW_MANAGER, async ({ id, wm, pid }) => {
    const before = geometry(id);
    const logo = logoOf(before);
    pointTo(id, logo);
    const requests = await watchMoveRequests(wm);
    const web = webProcessOf(pid);
    process.kill(web, 'SIGSTOP');
    try {
      x('xdotool', 'mousedown', '1');
      handled(id);
      process.kill(wm.pid, 'SIGSTOP');
      process.kill(web, 'SIGCONT');
      await waitFor(() => requests.count() > 0, { what: 'the widget to ask the window manager for the move' });
      x('xdotool', 'mouseup', '1');
      handled(id);
    } finally {
      process.kill(web, 'SIGCONT');
      process.kill(wm.pid, 'SIGCONT');
      await requests.stop();
    }
    await wm.settled();

    await wander(id, wm, logo);
    assert.deepEqual(position(geometry(id)), position(before), 'the window followed the pointer after the release');
  }));
