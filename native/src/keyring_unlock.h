#pragma once
// The one prompt to unlock the keyring that the token's reads and changes share, and what the store remembers
// of its answers.
// - One prompt at a time: whoever meets the lock while a prompt is open waits for that prompt's answer
//   instead of opening another.
// - A change (write or removal) that waited on a prompt goes on only after every read that waited on the same
//   prompt has its token, so such a read never takes a token that a later sign-in stored.
// - Once the user dismissed a prompt, reads no longer ask: they said no, and a read comes with every request.
//   Changes still ask, as the user asked for them. A sign-in (a successful write) lets reads ask again.
// Remembering a dismissal is the store's only record of earlier calls; it holds no token and no secret.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "trellis/result.h"

namespace kavrino {

class KeyringUnlock {
  public:
    // Asks the store to unlock, with its prompt, and waits for the answer: success once unlocked, a failure
    // of the kind Dismissed when the user dismissed the prompt, any other failure when the store could not
    // ask or left the bus before the user answered.
    using Ask = std::function<trellis::Status()>;
    using Read = std::function<std::optional<std::string>()>;

    // For a read that found the token locked: once the keyring is unlocked, the token that `read` then finds;
    // nothing when it stays locked (a prompt dismissed now or before, or a store that could not ask). `ask`
    // runs only when no prompt is open.
    std::optional<std::string> read_unlocked(const Ask& ask, const Read& read);

    // For a write or a removal, before it changes anything: success once the keyring is unlocked and the
    // reads that waited on the same prompt have their tokens; otherwise the prompt's failure.
    trellis::Status unlock_for_change(const Ask& ask);

    // The user signed in: reads may ask again.
    void signed_in();

  private:
    struct Prompt;
    enum class Waiter { Read, Change };

    std::shared_ptr<Prompt> answered_prompt(const Ask& ask, Waiter waiter,
                                            std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::shared_ptr<Prompt> open_;  // guarded by mutex_: the prompt waiting for the user, if any
    bool reads_refused_ = false;    // guarded by mutex_: a prompt was dismissed since the start or a sign-in
};

}  // namespace kavrino
