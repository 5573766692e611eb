// The popups that the page's web view opens (a select's option list, a button's tooltip) show their content
// with and without a compositing manager. Each popup is read by itself: they share the page window's visual,
// which is not the screen's default one, and xwd's capture of the whole root draws such windows black where no
// compositing manager runs, though the screen shows them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { freshDataHome } from './lib/journey.mjs';
import { ACCESSIBLE, pageOf } from './lib/page.mjs';
import { capture, keepScreenshot } from './lib/screen.mjs';
import { centre, findMainWindow, findPopup, startCompositor, startWidget, waitFor, x } from './lib/widget.mjs';

// The number of colours in a window: a black box has one, text on a background many.
function colours(id) {
  const shot = capture(id);
  const seen = new Set();
  for (let y = 0; y < shot.height; y++) {
    for (let px = 0; px < shot.width; px++) seen.add(shot.rgb(px, y).join());
  }
  return seen.size;
}

async function assertShowsContent(id, what) {
  try {
    await waitFor(() => colours(id) > 1, { what: `${what} to show its content` });
  } catch (error) {
    throw new Error(`${error.message}; screenshot: ${keepScreenshot(id, what)}`);
  }
}

const PATHS = [
  { name: 'without a compositing manager', compositor: false },
  { name: 'with a compositing manager', compositor: true },
];

for (const path of PATHS) {
  test(`a header button's tooltip and a select's option list show their content ${path.name}`, async () => {
    const compositor = path.compositor ? await startCompositor() : null;
    const widget = startWidget({ env: { ...ACCESSIBLE, XDG_DATA_HOME: freshDataHome() } });
    try {
      await waitFor(() => findMainWindow(widget.child.pid), { what: 'the widget window' });
      const page = pageOf(widget.child.pid);

      const refresh = centre(await page.control('btn-refresh'));
      x('xdotool', 'mousemove', String(refresh.x), String(refresh.y));
      const tooltip = await waitFor(() => findPopup(widget.child.pid, 'TOOLTIP'), { what: 'the tooltip of Obnovit' });
      await assertShowsContent(tooltip, `the tooltip ${path.name}`);

      await page.clickControl('btn-settings');
      await page.clickControl('theme');
      const list = await waitFor(() => findPopup(widget.child.pid, '(COMBO|POPUP_MENU|DROPDOWN_MENU)'),
        { what: 'the option list of Vzhled' });
      await assertShowsContent(list, `the option list ${path.name}`);
    } finally {
      await widget.stop();
      await compositor?.stop();
    }
  });
}
