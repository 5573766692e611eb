#pragma once
// The Secret Service's calls that may need the user's answer, made as libsecret's own do: the call, and, when
// the service answers with a prompt, its Prompt call and the Completed signal that carries the user's answer.
// The system draws the prompt (gcr's prompter, under gnome-keyring); the widget draws nothing.
//
// Both functions call the service through `service`, the Secret Service's proxy, and each call must be
// answered within `call_limit`; the wait for the user's answer has no limit. They return true once done;
// false with `error` set when a call failed or was not answered in time, or when the service left the bus
// before the user answered; false without an error only when the user dismissed the prompt. The wait for the
// answer blocks the calling thread, which runs no main loop of its own meanwhile (the service's signals
// arrive on a private one).
#include <gio/gio.h>

#include <chrono>

namespace kavrino {

// Unlocks the collection or item at `object_path`; also true when it was not locked or does not exist.
bool unlock_with_prompt(GDBusProxy* service, const char* object_path, std::chrono::milliseconds call_limit,
                        GError** error);

// Creates a collection with the label and the alias; the store asks the user for the new keyring's password.
bool create_collection_with_prompt(GDBusProxy* service, const char* label, const char* alias,
                                   std::chrono::milliseconds call_limit, GError** error);

}  // namespace kavrino
