// The tray on a desktop that hosts StatusNotifierItems: the real widget, a StatusNotifierWatcher and host of the
// tests' own, and trayer for the XEmbed icon that the widget falls back to while no host is there.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startWidget, startTrayHost, waitFor, findMainWindow, findTrayIcon, findPopup, geometry, isViewable, clickAt,
} from './lib/widget.mjs';
import { startSniHost } from './lib/sni_host.mjs';

const SCREEN = { width: 1280, height: 800 };

const trayHost = await startTrayHost();
const widget = startWidget();
const pid = widget.child.pid;
let sniHost;
after(async () => {
  await sniHost?.stop();
  await widget.stop();
  await trayHost.stop();
});

let mainId;

async function registeredItem() {
  return waitFor(async () => (await sniHost.send('item')).item, { what: 'the item to register' });
}

async function menuEntry(label) {
  const { menu } = await sniHost.send('menu');
  return menu.find((entry) => entry.label === label);
}

test('without a StatusNotifierWatcher the icon sits in the XEmbed notification area', async () => {
  mainId = await waitFor(() => findMainWindow(pid), { what: 'the widget window' });
  await waitFor(() => findTrayIcon(pid), { what: 'the XEmbed tray icon' });
});

test('a watcher with a host that comes later gets the item, and the XEmbed icon leaves', async () => {
  sniHost = await startSniHost();
  assert.match(await registeredItem(), /^org\.kde\.StatusNotifierItem-\d+-\d+$/);
  await waitFor(() => !findTrayIcon(pid), { what: 'the XEmbed icon to leave' });
  assert.deepEqual(await sniHost.send('properties'), {
    Title: '',
    XAyatanaLabel: '',
    XAyatanaLabelGuide: '0:00',
    Status: 'Active',
    ToolTip: 'Kavrino',
    IconPixmap: [[32, 32, 32 * 32 * 4]],
  });
  assert.deepEqual((await sniHost.send('menu')).menu.map(({ label, enabled }) => ({ label, enabled })), [
    { label: 'Zobrazit', enabled: true },
    { label: 'Ukoncit', enabled: true },
  ]);
});

test('Activate hides the visible window, and shows it again centred under the click, whole on the screen', async () => {
  assert.ok(isViewable(mainId));
  assert.deepEqual(await sniHost.send('activate 900 14'), { ok: true });
  await waitFor(() => !isViewable(mainId), { what: 'the window to hide' });

  assert.deepEqual(await sniHost.send('activate 900 14'), { ok: true });
  await waitFor(() => isViewable(mainId), { what: 'the window to show' });
  const shown = await waitFor(() => {
    const g = geometry(mainId);
    return Math.abs(g.x + g.width / 2 - 900) <= 1 && g;
  }, { what: 'the window under the click' });
  assert.ok(shown.y > 14, JSON.stringify(shown));
  assert.ok(shown.y + shown.height <= SCREEN.height, JSON.stringify(shown));
});

test('"Zobrazit" from the host\'s menu shows the hidden window where it was', async () => {
  const before = geometry(mainId);
  await sniHost.send('activate 900 14');
  await waitFor(() => !isViewable(mainId), { what: 'the window to hide' });
  assert.deepEqual(await sniHost.send(`click ${(await menuEntry('Zobrazit')).id}`), { ok: true });
  await waitFor(() => isViewable(mainId), { what: '"Zobrazit" to show the window' });
  assert.deepEqual(geometry(mainId), before);
});

test('hosts that ask the item for its menu (ContextMenu, SecondaryActivate) get it at the point', async () => {
  await sniHost.send('activate 900 14');
  await waitFor(() => !isViewable(mainId), { what: 'the window to hide' });
  for (const command of ['context-menu', 'secondary-activate']) {
    assert.deepEqual(await sniHost.send(`${command} 1000 14`), { ok: true });
    const menu = geometry(await waitFor(() => findPopup(pid, 'POPUP_MENU'), { what: `the menu on ${command}` }));
    assert.ok(Math.abs(menu.x - 1000) <= 1 && Math.abs(menu.y - 14) <= 1, JSON.stringify(menu));
    clickAt({ x: menu.x + menu.width / 2, y: menu.y + menu.height * 0.25 });
    await waitFor(() => isViewable(mainId), { what: `"Zobrazit" to show the window after ${command}` });
    await waitFor(() => !findPopup(pid, 'POPUP_MENU'), { what: 'the menu to close' });
    await sniHost.send('activate 900 14');
    await waitFor(() => !isViewable(mainId), { what: 'the window to hide' });
  }
  await sniHost.send('activate 900 14');
  await waitFor(() => isViewable(mainId), { what: 'the window to show' });
});

test('the watcher going away brings the XEmbed icon back; a restarted one gets the item again', async () => {
  await sniHost.stop();
  sniHost = undefined;
  await waitFor(() => findTrayIcon(pid), { what: 'the XEmbed icon to come back' });

  sniHost = await startSniHost({ hostRegistered: false });
  await sniHost.send('host');
  await registeredItem();
  await waitFor(() => !findTrayIcon(pid), { what: 'the XEmbed icon to leave' });
});

test('"Ukoncit" from the host\'s menu ends the widget with status 0', async () => {
  await sniHost.send(`click ${(await menuEntry('Ukoncit')).id}`);
  const { code, signal } = await widget.ended();
  assert.deepEqual({ code, signal }, { code: 0, signal: null });
});
