// The widget's window as the X server sees it.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { ACCESSIBLE, pageOf } from './lib/page.mjs';
import { startWidget, waitFor, findMainWindow, geometry, handled, xprop, x } from './lib/widget.mjs';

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

test('a left press on a drag region and a pointer movement move the window', async () => {
  const id = await waitFor(() => findMainWindow(widget.child.pid), { what: 'the widget window' });
  // The drag region's handler is the page's: a press before the page is there moves nothing.
  await pageOf(widget.child.pid).control('btn-run');
  const before = geometry(id);
  // The header's left end is a drag region (the logo).
  const start = { x: before.x + 20, y: before.y + 12 };
  const moveTo = (step) => {
    x('xdotool', 'mousemove', String(start.x + step * 10), String(start.y + step * 8));
    handled(id);
  };
  moveTo(0);
  x('xdotool', 'mousedown', '1');
  // The page asks for the drag once the press has reached it, which may be after the first steps: the
  // pointer goes on until the window follows it, and from then on every step moves the window.
  let step = 0;
  await waitFor(() => {
    step = Math.min(step + 1, 9);
    moveTo(step);
    return geometry(id).x !== before.x;
  }, { what: 'the window to follow the pointer' });
  while (step < 10) moveTo(++step);
  x('xdotool', 'mouseup', '1');
  handled(id);
  const after = geometry(id);
  assert.deepEqual([after.x - before.x, after.y - before.y], [100, 80]);
});
