#include "keyring_unlock.h"

namespace kavrino {

struct KeyringUnlock::Prompt {
    std::optional<trellis::Status> answer;  // guarded by mutex_: none while the user has not answered
    int reads = 0;  // guarded by mutex_: reads that waited on it and have no token yet
};

// The prompt open now, or a new one that this caller asks for, once the user answered it. A read counts from
// before the answer, so that a change woken by the same answer finds it.
std::shared_ptr<KeyringUnlock::Prompt> KeyringUnlock::answered_prompt(const Ask& ask, Waiter waiter,
                                                                      std::unique_lock<std::mutex>& lock) {
    const bool opens = !open_;
    if (opens)
        open_ = std::make_shared<Prompt>();
    auto prompt = open_;
    if (waiter == Waiter::Read)
        ++prompt->reads;
    if (!opens) {
        changed_.wait(lock, [&prompt] { return prompt->answer.has_value(); });
        return prompt;
    }
    lock.unlock();
    auto answer = ask();
    lock.lock();
    if (!answer && answer.error().kind == trellis::ErrorKind::Dismissed)
        reads_refused_ = true;
    prompt->answer = std::move(answer);
    open_.reset();
    changed_.notify_all();
    return prompt;
}

std::optional<std::string> KeyringUnlock::read_unlocked(const Ask& ask, const Read& read) {
    std::unique_lock lock(mutex_);
    if (reads_refused_)
        return std::nullopt;
    const auto prompt = answered_prompt(ask, Waiter::Read, lock);
    std::optional<std::string> token;
    if (*prompt->answer) {
        lock.unlock();
        token = read();
        lock.lock();
    }
    --prompt->reads;
    changed_.notify_all();
    return token;
}

trellis::Status KeyringUnlock::unlock_for_change(const Ask& ask) {
    std::unique_lock lock(mutex_);
    const auto prompt = answered_prompt(ask, Waiter::Change, lock);
    changed_.wait(lock, [&prompt] { return prompt->reads == 0; });
    return *prompt->answer;
}

void KeyringUnlock::signed_in() {
    const std::lock_guard lock(mutex_);
    reads_refused_ = false;
}

}  // namespace kavrino
