// The widget's window as the X server sees it.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startWidget, waitFor, findMainWindow, geometry, handled, xprop, x } from './lib/widget.mjs';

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
  const before = geometry(id);
  // The header's left end is a drag region (the logo).
  const start = { x: before.x + 20, y: before.y + 12 };
  const moveTo = (dx, dy) => x('xdotool', 'mousemove', String(start.x + dx), String(start.y + dy));
  // The page may still be loading: press again until its handler is there and the window follows a first
  // step of the pointer.
  await waitFor(async () => {
    moveTo(0, 0);
    x('xdotool', 'mousedown', '1');
    moveTo(10, 8);
    handled(id);
    const following = await waitFor(() => geometry(id).x !== before.x, { timeout: 2000 }).catch(() => false);
    if (!following) x('xdotool', 'mouseup', '1');
    return following;
  }, { what: 'the window to follow a drag' });
  for (let step = 2; step <= 10; step++) moveTo(step * 10, step * 8);
  x('xdotool', 'mouseup', '1');
  handled(id);
  const after = geometry(id);
  assert.deepEqual([after.x - before.x, after.y - before.y], [100, 80]);
});
