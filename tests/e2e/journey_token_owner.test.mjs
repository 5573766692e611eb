// The keyring holds another user's token than the widget's stored user's (her sign-in reported as failed, which
// the keyring carried out after all, say): at the next start her waiting time is not written with that token,
// and the widget is the token's user's.
import assert from 'node:assert/strict';
import { journey, useScene, timeEntryPosts, changeStoredPageState, storedPageState } from './lib/journey.mjs';
import { signedIn } from './lib/steps.mjs';
import { waitFor } from './lib/widget.mjs';

const scene = useScene();
const PETR = { id: 43, firstname: 'Petr', lastname: 'Dvořák', fmtLong: 'Petr Dvořák' };

journey("another user's token at the start: her waiting entry stays hers, and the widget is his", async ({ launch }) => {
  scene.service().reset();
  const widget = await signedIn(launch);
  await widget.kill();
  const her = storedPageState(widget.dataHome).me.id;
  const entry = { issueId: 101, hours: 0.5, spentOn: '2025-03-05', activityId: 9, comments: '', subject: 'Její práce', userId: her };
  changeStoredPageState(widget.dataHome, (state) => { state.queue = [entry]; });
  scene.service().reset();
  scene.service().script([{ method: 'GET', path: '/v1/api/users/current', replies: [{ body: { user: PETR } }] }]);

  const again = await launch({ dataHome: widget.dataHome });
  await waitFor(() => scene.log().some((r) => r.path.startsWith('/v1/time_entries.json?users[]=43&')),
    { what: "his refresh to have read his day's hours" });
  await again.page.clickControl('btn-settings');
  await again.page.showsText(/^Přihlášen: Petr Dvořák$/m, 'the settings naming him');
  const paths = scene.log().map((r) => r.path.split('?')[0]);
  assert.ok(paths.indexOf('/v1/api/users/current') < paths.indexOf('/v1/api/issues'), 'the start asks first whose token it is');
  assert.deepEqual(timeEntryPosts(scene.log()), [], 'nothing of hers is written with his token');
  await again.kill();
  assert.deepEqual(storedPageState(widget.dataHome).queue, [entry]);
});
