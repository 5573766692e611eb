#pragma once
// Unlocking an object of the Secret Service as libsecret's own look-ups do: the service's Unlock call, and,
// when the service answers with a prompt, its Prompt call and the Completed signal that carries the user's
// answer. The system draws the prompt (gcr's prompter, under gnome-keyring); the widget draws nothing.
#include <gio/gio.h>

#include <chrono>

namespace kavrino {

// Unlocks the collection or item at `object_path` through `service`, the Secret Service's proxy. True once it
// is unlocked, also when it was not locked or does not exist. False with `error` set when a call failed or
// was not answered within `call_limit`. False without an error when the user dismissed the prompt, or when
// the service left the bus before the user answered.
// The wait for the user's answer has no limit; it blocks the calling thread, which runs no main loop of its
// own meanwhile (the service's signals arrive on a private one).
bool unlock_with_prompt(GDBusProxy* service, const char* object_path, std::chrono::milliseconds call_limit,
                        GError** error);

}  // namespace kavrino
