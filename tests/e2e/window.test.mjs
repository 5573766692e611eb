// The widget's window as the X server sees it.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startWidget, waitFor, findMainWindow, geometry, xprop } from './lib/widget.mjs';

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
