// A keyring that hangs (stopped where it stands): the window keeps answering, a read or a key change that the
// keyring leaves unanswered gives up, and with the keyring back the sign-in stores the token and the tasks
// load with it.
import assert from 'node:assert/strict';
import { journey, useScene, TOKEN, storedToken } from './lib/journey.mjs';
import { findNode, pressKey } from './lib/page.mjs';
import { playButtonOf, signInShown, signedIn } from './lib/steps.mjs';
import { keyringPid } from './lib/keyring.mjs';
import { handled } from './lib/widget.mjs';

useScene();


journey('a keyring that hangs at the start: the window answers throughout, the page asks for the token, and the sign-in works once the keyring is back', async ({ launch }) => {
  const earlier = await signedIn(launch);
  await earlier.kill();

  const keyring = keyringPid();
  process.kill(keyring, 'SIGSTOP');
  let widget;
  try {
    widget = await launch({ dataHome: earlier.dataHome });
    // The page asked for the token at its start; until the read gives up, each ping must still be answered
    // (x-ping fails after 20 s without an answer).
    const deadline = Date.now() + 20000;
    for (;;) {
      handled(widget.windowId);
      if (signInShown(await widget.page.windows())) break;
      assert.ok(Date.now() < deadline, 'the sign-in panel within 20 s');
    }
  } finally {
    process.kill(keyring, 'SIGCONT');
  }

  await widget.page.typeInto('key', TOKEN);
  pressKey('Return');
  await widget.page.until((nodes) => playButtonOf(nodes, 'Opravit přihlášení do administrace'), 'the tasks listed');
  assert.ok(storedToken() === TOKEN, 'the token is still the one in the secret store');
});

journey('a keyring that hangs at a sign-out and the sign-in after it: the sign-in fails before the keyring goes on, its text shows and the button works again; with the keyring back, the sign-in works', async ({ launch }) => {
  const widget = await signedIn(launch);
  const { page } = widget;
  const keyring = keyringPid();
  process.kill(keyring, 'SIGSTOP');
  try {
    await page.clickControl('btn-settings');
    await page.clickControl('btn-logout');
    await page.typeInto('key', TOKEN);
    pressKey('Return');
    await page.showsText(/Couldn't access platform secure storage: Timeout was reached/, 'the failure of the sign-in');
    handled(widget.windowId);
    const button = findNode(await page.windows(), (n) => n.id === 'btn-login');
    assert.ok(button.states.includes('enabled'), 'the sign-in button works again');
  } finally {
    process.kill(keyring, 'SIGCONT');
  }

  await page.clickControl('btn-login');
  await page.until((nodes) => playButtonOf(nodes, 'Opravit přihlášení do administrace'), 'the tasks listed');
  assert.ok(storedToken() === TOKEN, 'the token is the one in the secret store');
});
