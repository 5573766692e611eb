// The widget's window as the X server sees it.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { startWidget, waitFor, findMainWindow, geometry, xprop, x } from './lib/widget.mjs';

const widget = startWidget();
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

test('a left press on a drag region and a pointer movement move the window', async () => {
  const id = await waitFor(() => findMainWindow(widget.child.pid), { what: 'the widget window' });
  // The header's left end is a drag region (the logo). The page may still be loading: press again until the
  // page's handler is there and the window follows the pointer.
  const moved = await waitFor(async () => {
    const before = geometry(id);
    const start = { x: before.x + 20, y: before.y + 12 };
    x('xdotool', 'mousemove', '--sync', String(start.x), String(start.y));
    x('xdotool', 'mousedown', '1');
    await sleep(200);
    for (let step = 1; step <= 10; step++) {
      x('xdotool', 'mousemove', String(start.x + step * 10), String(start.y + step * 8));
      await sleep(20);
    }
    x('xdotool', 'mouseup', '1');
    await sleep(200);
    const after = geometry(id);
    return after.x !== before.x || after.y !== before.y ? [after.x - before.x, after.y - before.y] : null;
  }, { what: 'the window to follow a drag', timeout: 15000, interval: 500 });
  assert.deepEqual(moved, [100, 80]);
});
