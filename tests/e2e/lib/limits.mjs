// How long the tests wait for the session's programs: a wait that reaches its limit fails and says what it
// waited for, long before the test runner's own limit would end the whole file.

// The session's tools (xdotool, xprop, dbus-send, secret-tool ...) answer at once; one that does not is stuck.
export const TOOL_LIMIT_MS = 30000;

// A program ends within moments of SIGTERM; the widget, WebKit's processes with it, also of "Ukoncit".
export const ENDING_LIMIT_MS = 20000;

// Resolves as `promise` does, or fails after `ms` with what it was waiting for.
export function within(promise, ms, what) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms / 1000} s waiting for ${what}`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}
