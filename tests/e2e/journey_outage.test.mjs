// The service down when a run stops: the entry waits in the queue and the page says so; with the service
// back, the refresh button writes it once, and nothing of it stays behind in the stored queue.
import assert from 'node:assert/strict';
import { journey, useScene, timeEntryPosts } from './lib/journey.mjs';
import { signedIn, startRun, clockSeconds, isRunning } from './lib/steps.mjs';

const scene = useScene();

// A run of at least a second, stopped with the strip's button.
async function runAndStop(page, subject) {
  await startRun(page, subject);
  await page.until((nodes) => clockSeconds(nodes) >= 2, 'a run of two seconds');
  await page.clickControl('btn-run');
  await page.until((nodes) => !isRunning(nodes), 'the strip to stop');
}

journey('the service down at a stop: "Čeká na zápis: 1"; back again, the refresh button writes the entry once', async ({ launch }) => {
  const widget = await signedIn(launch);
  await scene.stopService();
  await runAndStop(widget.page, 'Připravit nabídku pro nového klienta');
  await widget.page.showsText(/^Čeká na zápis: 1$/m);

  await scene.startService();
  await widget.page.clickControl('btn-refresh');
  await widget.page.showsText(/^Zapsáno \d+ s$/m);
  assert.deepEqual(timeEntryPosts(scene.log()).map((p) => p.entry.issueId), [102]);

  // A queue that still held the entry would write it again, before anything newer: at the next start's
  // refresh, or ahead of the next run's entry.
  await widget.kill();
  const again = await launch({ dataHome: widget.dataHome });
  await runAndStop(again.page, 'Aktualizovat dokumentaci API');
  await again.page.showsText(/^Zapsáno \d+ s$/m);
  assert.deepEqual(timeEntryPosts(scene.log()).map((p) => p.entry.issueId), [102, 103]);
});
