// The tray icon in a real notification area (trayer), clicked with xdotool where a person would click.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startWidget, startTrayHost, waitFor, findMainWindow, findTrayIcon, findPopup, geometry, isViewable, clickAt,
  centre, handled, readText, x,
} from './lib/widget.mjs';

const trayHost = await startTrayHost();
const widget = startWidget();
const pid = widget.child.pid;
after(async () => {
  await widget.stop();
  await trayHost.stop();
});

let mainId;
let icon;

async function openMenu() {
  clickAt(centre(icon), 3);
  const menu = await waitFor(() => findPopup(pid, 'POPUP_MENU'), { what: 'the tray menu' });
  return geometry(menu);
}

// The menu holds two items of equal height: the upper one in its upper half, the lower one in its lower half.
function itemPoint(menu, which) {
  return { x: menu.x + menu.width / 2, y: menu.y + menu.height * (which === 'upper' ? 0.25 : 0.75) };
}

test('the icon appears in the notification area and shows the tooltip "Kavrino" under the pointer', async () => {
  mainId = await waitFor(() => findMainWindow(pid), { what: 'the widget window' });
  icon = geometry(await waitFor(() => findTrayIcon(pid), { what: 'the tray icon' }));
  const { x: cx, y: cy } = centre(icon);
  x('xdotool', 'mousemove', String(cx), String(cy));
  const tooltip = await waitFor(() => findPopup(pid, 'TOOLTIP'), { what: 'the tooltip' });
  assert.equal(await waitFor(() => readText(tooltip), { what: 'text in the tooltip' }), 'Kavrino');
  x('xdotool', 'mousemove', '600', '600');
});

test('a left click hides the visible window on the release of the button, without moving it', async () => {
  const before = geometry(mainId);
  const { x: cx, y: cy } = centre(icon);
  x('xdotool', 'mousemove', String(cx), String(cy));
  x('xdotool', 'mousedown', '1');
  handled(mainId);
  assert.ok(isViewable(mainId), 'pressing the button alone must not toggle');
  x('xdotool', 'mouseup', '1');
  await waitFor(() => !isViewable(mainId), { what: 'the window to hide' });
  assert.deepEqual(geometry(mainId), before);
});

test('a second left click shows the window 6 px below the icon, at the right edge of the screen, with the focus', async () => {
  clickAt(centre(icon));
  await waitFor(() => isViewable(mainId), { what: 'the window to show' });
  const shown = geometry(mainId);
  assert.equal(shown.y, icon.y + icon.height + 6);
  // The icon sits at the right end of the screen: centred on it, the window would reach past the edge.
  const [screenWidth] = x('xdotool', 'getdisplaygeometry').split(' ').map(Number);
  assert.equal(shown.x + shown.width, screenWidth, JSON.stringify({ shown, icon }));
  assert.equal(x('xdotool', 'getwindowfocus'), mainId);
});

test('a right click opens the menu without toggling; its upper item "Zobrazit" shows the window where it was', async () => {
  x('xdotool', 'windowmove', mainId, '200', '300');
  await waitFor(() => geometry(mainId).x === 200, { what: 'the window to move' });
  clickAt(centre(icon));
  await waitFor(() => !isViewable(mainId), { what: 'the window to hide' });

  const menu = await openMenu();
  handled(mainId);
  assert.ok(!isViewable(mainId), 'a right click must not toggle the window');
  clickAt(itemPoint(menu, 'upper'));
  await waitFor(() => isViewable(mainId), { what: '"Zobrazit" to show the window' });
  const shown = geometry(mainId);
  assert.deepEqual([shown.x, shown.y], [200, 300]);
});

test('the lower item "Ukoncit" ends the process with status 0; a right click on a visible window keeps it', async () => {
  const menu = await openMenu();
  handled(mainId);
  assert.ok(isViewable(mainId), 'a right click must not toggle the window');
  clickAt(itemPoint(menu, 'lower'));
  const { code, signal } = await widget.ended();
  assert.deepEqual({ code, signal }, { code: 0, signal: null });
});
