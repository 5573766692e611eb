#pragma once
// The access token's only home: one item in the Secret Service's default collection, named by the attributes
// service and account. Nothing is cached; every operation looks the item up afresh, so a token changed
// outside the widget counts from the next command on.
//
// How commands reach the store:
// - Threads. The window's thread (GTK's main loop) never calls the store, so a keyring that hangs or waits
//   for the user freezes nothing. Reads run on a token-read thread (key_reads.h: the shell's SharedRead on
//   a BlockingThread), writes and removals one after another on a key-changes thread (key_changes.h); the
//   commands' tasks wait for them on the runtime without holding a worker.
// - Reads (get_key, for api, gql and has_key): a search of the default collection and the first item's
//   secret. When the keyring is locked, the read asks to unlock it and then reads the secret again.
// - Writes (set_key) and removals (clear_key), through KeyEntry: an unlock of the default collection, then
//   the same search, and libsecret's collection and item objects make the change (a removal searches first,
//   and asks to unlock only when there is something to remove). A write that finds no default collection
//   has the store set one up, which asks the user for the new keyring's password.
// - Time limits: each stretch of calls between prompts, of a read as of a change, within 2.5 s, and each call
//   of an unlock or of setting up a collection within 2.5 s. A read that runs out of time gives no token, a
//   change fails. Only the user's answer to a prompt has no limit.
// - Prompts: keyring_unlock.h shares one prompt to unlock between the two threads, orders changes after the
//   reads that waited with them, and remembers a dismissal; keyring_prompt.h makes the calls of a prompt. The
//   keyring draws the prompt.
// - The search, the secret, the unlock and setting up a collection are plain GDBus calls on libsecret's
//   connection: libsecret 0.20 keeps every reply of its read functions, makes a proxy per object, and bounds
//   its calls and the user's answer to a prompt with one cancellable.
#include <optional>
#include <string>
#include <string_view>

#include "trellis/result.h"

namespace kavrino {

inline constexpr std::string_view NO_ENTRY_TEXT = "No matching entry found in secure storage";

// A handle naming the item; making one does not touch the store. Failures read
// "Couldn't access platform secure storage: <message>" when the store cannot be reached or refuses access,
// among them "...: Timeout was reached" when it has not answered in time and "...: the keyring left the bus
// before its prompt was answered", "Couldn't access platform secure storage: the request was dismissed" (of
// the kind Dismissed) when the user dismissed the keyring's prompt, and "Platform secure storage failure:
// <message>" otherwise. Both operations wait for as long as the user takes to answer a prompt. A call that
// ran out of time may still be carried out by the store later, once it goes on.
class KeyEntry {
  public:
    // Leaves exactly one item in the default collection, holding the token: the one that reads find is
    // replaced, or created when there is none, and any others with the same service and account are removed.
    // A successful write is a sign-in: reads may ask to unlock again.
    trellis::Status write(std::string_view token) const;
    // Removes every such item of the default collection; NO_ENTRY_TEXT, of the kind NotFound, when there is
    // none.
    trellis::Status remove() const;
};

KeyEntry key_entry();

// The stored token, byte for byte: the first item of the default collection. Nothing when there is no item,
// when the store cannot be read, when the stored data is empty or not UTF-8, when the store has not answered
// a stretch of calls within 2.5 s, and when the keyring stays locked: its prompt was dismissed, now or since
// the last sign-in (reads then no longer ask, but still take an item that was unlocked elsewhere), or it
// could not ask, or it left the bus with its prompt open (the next read asks again).
std::optional<std::string> get_key();

}  // namespace kavrino
