// A keyring left locked by the desktop's login: the widget asks the keyring to unlock, the keyring shows its
// own prompt (gcr's prompter) once, and the person answers or dismisses it.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { journey, useScene, TOKEN, freshDataHome, storedToken, forgetStoredToken } from './lib/journey.mjs';
import {
  PROMPT, SEARCH, answerPrompt, dismissPrompt, lockKeyring, promptShown, promptWindow, unlockKeyring,
  watchKeyringCalls,
} from './lib/keyring.mjs';
import { pressKey } from './lib/page.mjs';
import { playButtonOf, signInShown, signedIn } from './lib/steps.mjs';
import { waitFor } from './lib/widget.mjs';

const scene = useScene();

// The page refreshes the tasks on a timer of 3 minutes from its start.
const REFRESH_TIMER_MS = 180000;

const tasksListed = (nodes) => playButtonOf(nodes, 'Opravit přihlášení do administrace');

const requestsSince = (count) => scene.log().slice(count);
const carriesToken = (request) => request.headers.authorization === `Bearer ${TOKEN}`;

// A widget signed in earlier, its keyring locked since, and a watch over the calls that reach the keyring. The
// keyring is unlocked again for the tests that follow, however the journey ends.
async function lockedAfterSignIn(launch, t) {
  const earlier = await signedIn(launch);
  await earlier.kill();
  return lockedWith(t, earlier.dataHome);
}

async function lockedWith(t, dataHome) {
  lockKeyring();
  const calls = await watchKeyringCalls();
  t.after(async () => {
    await calls.stop();
    await unlockKeyring();
  });
  return { dataHome, calls };
}

// The prompt holds the pointer and the keyboard while it is open, so the person can do nothing in the widget
// until they answer it; the reads that wait on one prompt together are the native tests' concern.
journey('a token in a locked keyring: one prompt at the start, answered after a few seconds, and the tasks load with the token', async ({ launch, t }) => {
  const { dataHome, calls } = await lockedAfterSignIn(launch, t);
  const logged = scene.log().length;
  const widget = await launch({ dataHome });
  const prompt = await promptWindow();

  await sleep(3000);
  assert.deepEqual(requestsSince(logged), [], 'no request before the keyring is unlocked');
  await answerPrompt(prompt);

  await widget.page.until(tasksListed, 'the tasks listed');
  const requests = requestsSince(logged);
  assert.ok(requests.length > 0 && requests.every(carriesToken), 'every request carries the stored token');
  assert.equal(calls.count(PROMPT), 1);
});

journey('a sign-in with the keyring locked: one prompt, and once it is answered the token is stored', async ({ launch, t }) => {
  forgetStoredToken();
  const { dataHome, calls } = await lockedWith(t, freshDataHome());
  const widget = await launch({ dataHome });
  await widget.page.control('key');
  // Without a stored token there is nothing to unlock at the start.
  assert.equal(calls.count(PROMPT), 0);

  await widget.page.typeInto('key', TOKEN);
  pressKey('Return');
  await answerPrompt(await promptWindow());
  await widget.page.until(tasksListed, 'the tasks listed');
  assert.equal(calls.count(PROMPT), 1);
  assert.ok(storedToken() === TOKEN, 'the typed token is the one in the secret store');
});

journey('a dismissed prompt: the page asks for the token, and later reads, by the refresh button and by the page\'s timer, raise no prompt', async ({ launch, t }) => {
  const { dataHome, calls } = await lockedAfterSignIn(launch, t);
  const launched = Date.now();
  const widget = await launch({ dataHome });
  await dismissPrompt(await promptWindow());
  await widget.page.until(signInShown, 'the sign-in panel');

  const searchedBefore = calls.count(SEARCH);
  const readsSince = () => calls.count(SEARCH) - searchedBefore;
  for (const reads of [1, 2]) {
    await widget.page.clickControl('btn-refresh');
    await waitFor(() => readsSince() >= reads, { what: `read ${reads} after the dismissal` });
  }
  await waitFor(() => readsSince() >= 3, {
    what: "the timer's read", timeout: REFRESH_TIMER_MS - (Date.now() - launched) + 20000, interval: 1000,
  });
  assert.equal(calls.count(PROMPT), 1);
  assert.equal(promptShown(), false, 'no prompt shows');
});
