// The real Xfce panel, whose status tray hosts StatusNotifierItems: it draws the widget's item from its pixmap,
// sends the clicks on it, and shows the item's menu itself.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { ENDING_LIMIT_MS, within } from './lib/limits.mjs';
import {
  startWidget, waitFor, findMainWindow, findTrayIcon, geometry, isViewable, clickAt, centre, x, xprop,
} from './lib/widget.mjs';

const SCREEN = { width: 1280, height: 800 };

// One panel along the top edge: an expanding separator, then the status tray at the right end.
const PANEL_CONFIG = `<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="28"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="2"/>
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
    <property name="plugin-2" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
  </property>
</channel>
`;

function hasOwner(name) {
  return /boolean true/.test(x('dbus-send', '--session', '--print-reply', '--dest=org.freedesktop.DBus',
    '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', `string:${name}`));
}

function registeredItems() {
  return x('dbus-send', '--session', '--print-reply', '--dest=org.kde.StatusNotifierWatcher',
    '/StatusNotifierWatcher', 'org.freedesktop.DBus.Properties.Get', 'string:org.kde.StatusNotifierWatcher',
    'string:RegisteredStatusNotifierItems');
}

// The panel reads its layout through xfconf, which keeps it under the session's home.
async function startXfcePanel() {
  const dir = path.join(process.env.HOME, '.config/xfce4/xfconf/xfce-perchannel-xml');
  mkdirSync(dir, { recursive: true });
  writeFileSync(path.join(dir, 'xfce4-panel.xml'), PANEL_CONFIG);
  const child = spawn('xfce4-panel', ['--disable-wm-check'], { stdio: 'ignore' });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  await waitFor(() => hasOwner('org.kde.StatusNotifierWatcher'), { what: "the panel's StatusNotifierWatcher" });
  return {
    async stop() {
      x('xfce4-panel', '--quit');
      await within(exited, ENDING_LIMIT_MS, 'the panel to end');
    },
  };
}

// The status tray runs in a window of its own, as wide as the items it shows.
function statusTray() {
  const id = x('xdotool', 'search', '--onlyvisible', '--class', 'wrapper-2.0').split('\n').find(Boolean);
  return id && geometry(id);
}

function openPopupMenus() {
  return x('xdotool', 'search', '--onlyvisible', '--name', '.*').split('\n').filter(Boolean)
    .filter((id) => /_NET_WM_WINDOW_TYPE_POPUP_MENU\b/.test(xprop(id, '_NET_WM_WINDOW_TYPE')));
}

const panel = await startXfcePanel();
const widget = startWidget();
const pid = widget.child.pid;
after(async () => {
  await widget.stop();
  await panel.stop();
});

let mainId;
let icon;

async function openItemMenu() {
  clickAt(centre(icon), 3);
  return geometry(await waitFor(() => openPopupMenus()[0], { what: "the panel's menu of the item" }));
}

test('the panel shows the item from its pixmap, and the widget shows no XEmbed icon', async () => {
  mainId = await waitFor(() => findMainWindow(pid), { what: 'the widget window' });
  await waitFor(() => registeredItems().includes(`org.kde.StatusNotifierItem-${pid}-`), { what: 'the item' });
  // The panel lays its plugins out after it shows them: under load the tray's window can show for a moment
  // where it does not stay, partly past the screen's edge.
  const placed = (tray) => tray?.width >= 16 && tray.x >= 0 && tray.x + tray.width <= SCREEN.width && tray;
  icon = await waitFor(() => placed(statusTray()), { what: 'the icon in its place on the screen' });
  assert.equal(findTrayIcon(pid), undefined);
});

test('a left click on the icon hides the window, and the next shows it under the click, whole on the screen', async () => {
  assert.ok(isViewable(mainId));
  const click = centre(icon);
  clickAt(click);
  await waitFor(() => !isViewable(mainId), { what: 'the window to hide' });
  clickAt(click);
  await waitFor(() => isViewable(mainId), { what: 'the window to show' });
  const shown = geometry(mainId);
  assert.ok(shown.y > click.y, JSON.stringify({ shown, click }));
  assert.ok(shown.x <= click.x && click.x <= shown.x + shown.width, JSON.stringify({ shown, click }));
  // The icon sits in the screen's top right corner: centred on it, the window would reach past the edge.
  assert.ok(shown.x >= 0 && shown.x + shown.width <= SCREEN.width, JSON.stringify(shown));
  assert.ok(shown.y + shown.height <= SCREEN.height, JSON.stringify(shown));
});

test('a right click opens the menu that the panel draws; "Zobrazit" shows the hidden window where it was', async () => {
  x('xdotool', 'windowmove', mainId, '200', '300');
  await waitFor(() => geometry(mainId).x === 200, { what: 'the window to move' });
  clickAt(centre(icon));
  await waitFor(() => !isViewable(mainId), { what: 'the window to hide' });

  const menu = await openItemMenu();
  clickAt({ x: menu.x + menu.width / 2, y: menu.y + menu.height * 0.25 });
  await waitFor(() => isViewable(mainId), { what: '"Zobrazit" to show the window' });
  const shown = geometry(mainId);
  assert.deepEqual([shown.x, shown.y], [200, 300]);
});

test('"Ukoncit" from the panel\'s menu ends the widget with status 0', async () => {
  const menu = await openItemMenu();
  clickAt({ x: menu.x + menu.width / 2, y: menu.y + menu.height * 0.75 });
  const { code, signal } = await widget.ended();
  assert.deepEqual({ code, signal }, { code: 0, signal: null });
});
