// A notification area at the bottom of the screen: the window opens above the icon, not off-screen.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startWidget, startTrayHost, waitFor, findMainWindow, findTrayIcon, geometry, isViewable, clickAt, centre,
} from './lib/widget.mjs';

const trayHost = await startTrayHost({ edge: 'bottom' });
const widget = startWidget();
after(async () => {
  await widget.stop();
  await trayHost.stop();
});

test('with the tray at the bottom, a click shows the window 6 px above the icon, centred on it', async () => {
  const mainId = await waitFor(() => findMainWindow(widget.child.pid), { what: 'the widget window' });
  const icon = geometry(await waitFor(() => findTrayIcon(widget.child.pid), { what: 'the tray icon' }));
  clickAt(centre(icon));
  await waitFor(() => !isViewable(mainId), { what: 'the window to hide' });
  clickAt(centre(icon));
  await waitFor(() => isViewable(mainId), { what: 'the window to show' });
  const shown = geometry(mainId);
  assert.equal(shown.y + shown.height, icon.y - 6);
  assert.ok(Math.abs(shown.x + shown.width / 2 - (icon.x + icon.width / 2)) <= 0.5, JSON.stringify({ shown, icon }));
});
