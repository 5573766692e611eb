// The translucent window as the screen can show it: opaque in the page's own colour where no compositing
// manager runs (the transparent pixels would be black), see-through where one does; and the popups that its
// page opens, readable on both.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { freshDataHome } from './lib/journey.mjs';
import { ACCESSIBLE, pageOf } from './lib/page.mjs';
import { capture, keepScreenshot } from './lib/screen.mjs';
import {
  centre, findMainWindow, findPopup, handled, startCompositor, startWidget, waitFor, x,
} from './lib/widget.mjs';

// The page's background (--bg) of each theme without its translucency.
const PAGE_BACKGROUND = { light: [246, 246, 248], dark: [4, 28, 44] };

function depth(id) {
  return Number(/Depth: (\d+)/.exec(x('xwininfo', '-id', id))[1]);
}

async function startedWidget(env = {}) {
  const widget = startWidget({ env: { ...ACCESSIBLE, XDG_DATA_HOME: freshDataHome(), ...env } });
  const id = await waitFor(() => findMainWindow(widget.child.pid), { what: 'the widget window' });
  return { widget, id };
}

// Runs `steps` on a started widget, beside a compositing manager of its own if asked for; both end after.
async function onWidget({ compositor: composited }, steps) {
  const compositor = composited ? await startCompositor() : null;
  try {
    const { widget, id } = await startedWidget();
    try {
      await steps(widget, id);
    } finally {
      await widget.stop();
    }
  } finally {
    await compositor?.stop();
  }
}

// The four corner pixels, outside the page's rounded panel, and one of the panel's own background: the top
// padding of its header, between its border and the header's contents.
function cornersAndPanel(id) {
  const shot = capture(id);
  const corners = [[0, 0], [shot.width - 1, 0], [0, shot.height - 1], [shot.width - 1, shot.height - 1]]
    .map(([px, py]) => shot.rgb(px, py));
  return { corners, panel: shot.rgb(Math.floor(shot.width / 2), 4) };
}

const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 2);

// The page starts following the GTK theme, and each click on the theme button chooses the other theme.
const GTK_THEMES = [
  { name: 'the session\'s light GTK theme', env: {}, looks: ['light', 'dark', 'light'] },
  // A dark GTK theme keeps the page's prefers-color-scheme dark even when the user chooses light.
  { name: 'a dark GTK theme', env: { GTK_THEME: 'Adwaita:dark' }, looks: ['dark', 'light', 'dark', 'light'] },
];

for (const gtkTheme of GTK_THEMES) {
  test(`without a compositing manager the window is opaque and its corners show the page's background of each theme, on ${gtkTheme.name}`, async (t) => {
    const { widget, id } = await startedWidget(gtkTheme.env);
    try {
      assert.equal(depth(id), 24, 'an opaque window');
      const page = pageOf(widget.child.pid);
      for (const [step, theme] of gtkTheme.looks.entries()) {
        if (step > 0) {
          await page.clickControl('btn-theme');
          handled(id);
        }
        const colour = PAGE_BACKGROUND[theme];
        const inColour = (look) => look.corners.every((c) => near(c, colour));
        await waitFor(() => inColour(cornersAndPanel(id)), { what: `corners in the page's ${theme} background` })
          .catch(() => {});
        // The colour must stay once the page has settled in its theme, not only pass by: a read of the page's
        // accessible tree is answered after the work that the theme's change started.
        await page.control('btn-theme');
        const look = cornersAndPanel(id);
        assert.ok(inColour(look), `${theme}: the corners are ${JSON.stringify(look.corners)}, not ${colour}`);
        assert.ok(near(look.panel, colour), `${theme}: the panel's ${look.panel} and its corners look as one`);
      }
    } catch (error) {
      t.diagnostic(`screenshot: ${keepScreenshot(id, `opaque window without a compositor on ${gtkTheme.name}`)}`);
      throw error;
    } finally {
      await widget.stop();
    }
  });
}

test('with a compositing manager the window stays see-through', async () => {
  await onWidget({ compositor: true }, async (widget, id) => {
    assert.equal(depth(id), 32, 'a window with an alpha channel');
  });
});

// The popups that the page's web view opens (a select's option list, a button's tooltip) show their content on
// both paths. Each popup is read by itself: they share the page window's visual, which is not the screen's
// default one, and xwd's capture of the whole root draws such windows black where no compositing manager runs,
// though the screen shows them.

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
    await onWidget(path, async (widget) => {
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
    });
  });
}
