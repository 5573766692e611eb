// Updating the widget as its user does: the offer in the footer, a click on it, the signed archive fetched
// from the https update host and installed over a copy of the installed widget, and the new program running
// on with the stopwatch that ran before. A tampered archive, or one signed with another key, changes nothing.
// The footer is read as a person reads it: the offer by its text, the failure by its colour (its text is cut
// short beside the offer; the page tests check it whole).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import {
  chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync,
  statSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startFakeService } from '../fake-service/index.mjs';
import { buildSetting } from './lib/build-settings.mjs';
import { keepWidgetArtefacts } from './lib/journey.mjs';
import { boxOf, capture, keepScreenshot, readText } from './lib/screen.mjs';
import { PLATFORM, signature, startUpdateHost } from './lib/update-host.mjs';
import { WIDGET, centre, clickAt, findMainWindow, geometry, startWidget, waitFor, x } from './lib/widget.mjs';

const APP_ID = 'cz.fendal.kavrino-widget';
const ARCHIVE_PATH = `/kavrino-widget-0.2.0-${PLATFORM}.tar.gz`;
// The first task's start button, where the list shows it in the window (340 x 480).
const FIRST_START_BUTTON = { x: 28, y: 208 };

const scratch = mkdtempSync(path.join(tmpdir(), 'kavrino-update-e2e-'));
const bin = path.join(scratch, 'prefix', 'bin');
const installed = path.join(bin, 'kavrino-widget');
const mark = path.join(scratch, 'updated');
// The update's program leaves its mark and runs a widget, so that the journey can go on after the restart.
const nextWidget = path.join(scratch, 'next', 'kavrino-widget');
const NEXT_PROGRAM = `#!/bin/sh\necho "$$" >> '${mark}'\nexec '${nextWidget}' "$@"\n`;

let service;
let update;
let widget;

function archiveOf(name, program) {
  const stage = mkdtempSync(path.join(scratch, 'stage-'));
  mkdirSync(path.join(stage, 'bin'));
  writeFileSync(path.join(stage, 'bin', 'kavrino-widget'), program, { mode: 0o755 });
  const file = path.join(scratch, name);
  execFileSync('tar', ['-C', stage, '-czf', file, 'bin']);
  return file;
}

function publish(archive, signatureText) {
  update.host.reset();
  update.host.script([
    { method: 'GET', path: update.manifestPath, replies: [{ body: {
      version: '0.2.0', notes: 'Opravy chyb', pub_date: '2025-03-01T10:00:00Z',
      platforms: { [PLATFORM]: { url: `${update.host.url}${ARCHIVE_PATH}`, signature: signatureText } },
    } }] },
    { method: 'GET', path: ARCHIVE_PATH, replies: [{ bodyBase64: readFileSync(archive).toString('base64') }] },
  ]);
}

// The installed widget, a fresh copy of the build's, started as its user starts it.
function startInstalled() {
  rmSync(bin, { recursive: true, force: true });
  mkdirSync(bin, { recursive: true });
  copyFileSync(WIDGET, installed);
  chmodSync(installed, 0o755);
  // The pointer comes to the window from outside, as it does for a person, rather than lying in wait where a
  // new window appears (its first click may then go unseen).
  x('xdotool', 'mousemove', '1000', '700');
  widget = startWidget({ executable: installed });
  return widget;
}

async function mainWindow() {
  return waitFor(() => findMainWindow(widget.child.pid), { what: 'the widget window' });
}

// The footer's band of the window, and the box of its pixels of one colour (the offer is green, a failure red).
function footerBox(id, matches) {
  const shot = capture(id);
  return boxOf(shot, { top: shot.height - 32, bottom: shot.height }, matches);
}
const green = ([r, g, b]) => g - r > 60 && b - r > 40;
const red = ([r, g, b]) => r - g > 60 && r - b > 50;

// The offer's button, once the footer shows it and the page's start-up refresh has ended: the refresh draws the
// day's total from the service (1:30 h) after it clears the status line, where it would otherwise wipe out what
// a click that came sooner reported there. The OCR knows no Czech: "Nová" reads as "Nova".
async function offerButton(id) {
  const offer = await waitFor(() => footerBox(id, green), { what: 'the update offer in the footer' });
  const footer = { top: offer.y - 8, height: offer.height + 16 };
  await waitFor(() => /Dnes 1:\d\d ?h Nov. verze 0\.2\.0, nainstalovat/.test(readText(id, footer)),
    { what: 'the offer\'s text after the day\'s total' });
  const window = geometry(id);
  return centre({ ...offer, x: window.x + offer.x, y: window.y + offer.y });
}

// A running stopwatch fills the strip's round button below the header with green.
function stopwatchRuns(id) {
  return boxOf(capture(id), { top: 44, bottom: 100 }, green) !== null;
}

// Runs the steps on the started widget's window; when they fail, the window as it is then is kept.
async function journey(name, steps) {
  try {
    await steps(await mainWindow());
  } catch (error) {
    console.log(`update host requests: ${update.host.log().map((r) => r.path).join(', ')}`);
    try {
      console.log(`screenshot: ${keepScreenshot(findMainWindow(widget.child.pid), `update-${name}`)}`);
    } catch {
      console.log('no window to keep a screenshot of');
    }
    console.log(`artefacts: ${keepWidgetArtefacts(`update-${name}`, { stderr: widget.stderr(), log: service.log() })}`);
    throw error;
  } finally {
    await widget.stop();
  }
}

before(async () => {
  update = await startUpdateHost();
  service = await startFakeService({ port: Number(process.env.KAVRINO_FAKE_SERVICE_PORT) });
  mkdirSync(path.dirname(nextWidget));
  copyFileSync(WIDGET, nextWidget);
  chmodSync(nextWidget, 0o755);
  // Signed in once, by keyboard: the sign-in panel's last two controls are the button and the key field.
  startInstalled();
  const id = await mainWindow();
  await waitFor(() => {
    const shot = capture(id);
    return boxOf(shot, { top: 44, bottom: shot.height - 32 }, green);
  }, { what: 'the sign-in panel\'s button' });
  x('xdotool', 'windowfocus', '--sync', id);
  x('xdotool', 'key', '--window', id, 'shift+Tab', 'shift+Tab');
  x('xdotool', 'type', '--window', id, `${buildSetting('KAVRINO_TOKEN_PREFIX')}update-journey`);
  x('xdotool', 'key', '--window', id, 'Return');
  await waitFor(() => service.log().some((r) => r.path.startsWith('/v1/api/issues?')), { what: 'the sign-in' });
  await widget.stop();
});

after(async () => {
  await widget?.stop();
  await update?.host.close();
  await service?.close();
  rmSync(scratch, { recursive: true, force: true });
  // The next suites meet a widget that has never been signed in.
  spawnSync('secret-tool', ['clear', 'service', APP_ID, 'account', 'api-key']);
  rmSync(path.join(process.env.HOME, '.local', 'share', APP_ID), { recursive: true, force: true });
});

test('a tampered archive, or one signed with another key, is refused: the installed file stays as it was', async () => {
  const good = archiveOf('good.tar.gz', NEXT_PROGRAM);
  const tampered = archiveOf('tampered.tar.gz', `#!/bin/sh\necho tampered >> '${mark}'\n`);
  const otherKey = path.join(scratch, 'other.key');
  execFileSync('minisign', ['-G', '-W', '-p', `${otherKey}.pub`, '-s', otherKey], { stdio: 'ignore' });
  const cases = [
    ['tampered', tampered, signature(good, update.secretKey)],
    ['other-key', good, signature(good, otherKey)],
  ];
  for (const [name, archive, signatureText] of cases) {
    publish(archive, signatureText);
    startInstalled();
    const before = statSync(installed);
    await journey(name, async (id) => {
      const offer = await offerButton(id);
      assert.equal(footerBox(id, red), null, 'no failure shows before the click');
      clickAt(offer);
      await waitFor(() => footerBox(id, red), { what: `the failure in the status line (${name})` });
      await offerButton(id);
      assert.ok(update.host.log().some((r) => r.path === ARCHIVE_PATH), 'the archive was fetched');
      assert.equal(statSync(installed).ino, before.ino);
      assert.ok(readFileSync(installed).equals(readFileSync(WIDGET)), 'the installed file is unchanged');
      assert.deepEqual(readdirSync(bin), ['kavrino-widget'], 'nothing was left beside it');
      assert.equal(readlinkSync(`/proc/${widget.child.pid}/exe`), installed, 'the old program still runs');
      assert.equal(existsSync(mark), false);
    });
  }
});

test('a click installs the signed update, and the new program runs on with the stopwatch that ran', async () => {
  const archive = archiveOf('update.tar.gz', NEXT_PROGRAM);
  publish(archive, signature(archive, update.secretKey));
  startInstalled();
  const before = statSync(installed);
  await journey('install', async (id) => {
    const window = geometry(id);
    const offer = await offerButton(id);
    // The fake service's first task is overdue: its date in red shows that the list is there.
    await waitFor(() => boxOf(capture(id), { top: FIRST_START_BUTTON.y - 10, bottom: FIRST_START_BUTTON.y + 20 }, red),
      { what: 'the task list' });
    assert.equal(stopwatchRuns(id), false);
    // A run started, and the update clicked at once: the page stored the run a moment before the restart,
    // sooner than WebKit writes its storage to disk while it runs.
    const started = Date.now();
    clickAt({ x: window.x + FIRST_START_BUTTON.x, y: window.y + FIRST_START_BUTTON.y });
    clickAt(offer);

    await waitFor(() => existsSync(mark), { what: 'the new program to start' });
    const restartedAfter = Date.now() - started;
    assert.equal(readFileSync(installed, 'utf8'), NEXT_PROGRAM);
    const now = statSync(installed);
    assert.notEqual(now.ino, before.ino);
    assert.equal(now.mode & 0o777, 0o755);
    await waitFor(() => readlinkSync(`/proc/${widget.child.pid}/exe`) === nextWidget, { what: 'the widget to run' });
    const restarted = await mainWindow();
    await waitFor(() => stopwatchRuns(restarted), { what: 'the stopwatch to run on after the restart' });
    console.log(`the new program started ${restartedAfter} ms after the click that started the stopwatch`);
    // The new program holds the stored data as the old one did: a second start hands over to it.
    const second = await startWidget().ended('a second start to end');
    assert.deepEqual({ code: second.code, signal: second.signal }, { code: 0, signal: null }, second.stderr);
    assert.equal(widget.child.exitCode, null, 'the new program runs on');
  });
});
