// Where a left click on the tray icon brings the window back, with the notification area at each edge of the
// screen, at scale 1 (the session's 1280 x 800 screen) and at scale 2 (a 2560 x 1600 screen of its own): fully
// on screen, 6 px below the icon (above it at the bottom), as near centred on the icon as fits.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { ENDING_LIMIT_MS, within } from './lib/limits.mjs';
import {
  startWidget, startTrayHost, startWindowManager, waitFor, findMainWindow, findTrayIcon, geometry, isViewable, clickAt,
  centre, x,
} from './lib/widget.mjs';

const PLACES = [
  { edge: 'top', align: 'right', side: 'below' },
  { edge: 'bottom', align: 'left', side: 'above' },
  { edge: 'left', align: 'left', side: 'below' },
  { edge: 'right', align: 'right', side: 'above' },
];

// A display of its own, for a screen larger than the session's. Xvfb names the display once it serves it, or
// ends without naming one. -noreset: between two tests the display has no client, and a server that resets
// then now and again refuses the next test's first client.
async function startDisplay(size) {
  const server = spawn('Xvfb',
    ['-displayfd', '3', '-screen', '0', `${size}x24`, '-nolisten', 'tcp', '-noreset'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const ended = once(server, 'exit');
  const named = Promise.race([once(server.stdio[3], 'data'), ended.then(([code, signal]) => {
    throw new Error(`Xvfb ended (${code ?? signal}) before it named its display`);
  })]);
  const [number] = await within(named, 15000, 'Xvfb to name its display');
  return {
    name: `:${String(number).trim()}`,
    async stop() {
      server.kill('SIGTERM');
      await within(ended, ENDING_LIMIT_MS, 'Xvfb to end');
    },
  };
}

// Runs `work` with the tools and the widget on another display.
async function onDisplay(name, work) {
  const sessionDisplay = process.env.DISPLAY;
  process.env.DISPLAY = name;
  try {
    return await work();
  } finally {
    process.env.DISPLAY = sessionDisplay;
  }
}

// Hides the window with one left click on the icon and brings it back with a second; `trayStarted` runs once
// the notification area is there.
async function reopenAtIcon({ edge, align }, scale, trayStarted = async () => {}) {
  const tray = await startTrayHost({ edge, align });
  let widget;
  try {
    await trayStarted();
    widget = startWidget({ env: { GDK_SCALE: String(scale) } });
    const main = await waitFor(() => findMainWindow(widget.child.pid), { what: 'the widget window' });
    const icon = geometry(await waitFor(() => findTrayIcon(widget.child.pid), { what: 'the tray icon' }));
    // Out of the way first: the window opens in the top left corner, over a tray there.
    x('xdotool', 'windowmove', main, '600', '400');
    await waitFor(() => !overlaps(geometry(main), icon), { what: 'the window to move off the icon' });
    clickAt(centre(icon));
    await waitFor(() => !isViewable(main), { what: 'the window to hide' });
    clickAt(centre(icon));
    await waitFor(() => isViewable(main), { what: 'the window to show' });
    return { icon, shown: geometry(main) };
  } finally {
    await widget?.stop();
    await tray.stop();
  }
}

function overlaps(a, b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The work area that the window manager publishes: x, y, width and height.
function workArea() {
  return x('xprop', '-root', '_NET_WORKAREA').split('=')[1].split(',').slice(0, 4).map(Number);
}

// The window manager publishes the work area, left out of the panels' strips.
test('a window manager keeps a panel at the right edge free: the window stays beside the panel', async () => {
  const wm = await startWindowManager();
  try {
    let area;
    const { icon, shown } = await reopenAtIcon({ edge: 'right', align: 'right' }, 1, async () => {
      area = await waitFor(() => workArea()[2] < 1280 && workArea(), { what: 'the work area to leave out the panel' });
    });
    const facts = JSON.stringify({ icon, shown, area });
    assert.equal(shown.x + shown.width, area[0] + area[2], `right edge at the work area's: ${facts}`);
    assert.equal(shown.y + shown.height, icon.y - 6, `bottom edge 6 px above the icon: ${facts}`);
  } finally {
    await wm.stop();
  }
});

const largeDisplay = await startDisplay('2560x1600');
after(() => largeDisplay.stop());

const SCREENS = [{ scale: 1, display: process.env.DISPLAY }, { scale: 2, display: largeDisplay.name }];

for (const { scale, display } of SCREENS) {
  for (const place of PLACES) {
    const name = `at scale ${scale}, tray at the ${place.edge} edge, ${place.align} end: ` +
      `the window opens ${place.side} the icon, on screen`;
    test(name, () => onDisplay(display, async () => {
      const { icon, shown } = await reopenAtIcon(place, scale);
      const [screenWidth, screenHeight] = x('xdotool', 'getdisplaygeometry').split(' ').map(Number);
      const facts = JSON.stringify({ icon, shown, screen: [screenWidth, screenHeight] });

      assert.ok(shown.x >= 0 && shown.y >= 0 && shown.x + shown.width <= screenWidth &&
        shown.y + shown.height <= screenHeight, `the window leaves the screen: ${facts}`);
      assert.ok(!overlaps(shown, icon), `the window covers the icon: ${facts}`);

      // GDK keeps positions in whole logical units: at scale 2 a position may be a pixel off, and centres
      // half a pixel apart at any scale.
      const near = (actual, expected, what) =>
        assert.ok(Math.abs(actual - expected) <= scale - 0.5, `${what}: ${actual}, not ${expected}: ${facts}`);
      if (place.side === 'below') near(shown.y, icon.y + icon.height + 6, 'top edge 6 px below the icon');
      else near(shown.y + shown.height, icon.y - 6, 'bottom edge 6 px above the icon');
      const centred = icon.x + icon.width / 2 - shown.width / 2;
      near(shown.x, Math.min(Math.max(centred, 0), screenWidth - shown.width), 'as near centred as fits');
    }));
  }
}
