#pragma once
// The access token's only home: one item in the Secret Service's default collection, named by the attributes
// service and account. Nothing is cached; every operation looks the item up afresh, so a token changed
// outside the widget counts from the next command on.
#include <optional>
#include <string>
#include <string_view>

#include "trellis/result.h"

namespace kavrino {

inline constexpr std::string_view NO_ENTRY_TEXT = "No matching entry found in secure storage";

// A handle naming the item; making one does not touch the store. Failures read
// "Couldn't access platform secure storage: <message>" when the store cannot be reached, is locked or refuses
// access, and "Platform secure storage failure: <message>" otherwise.
class KeyEntry {
  public:
    // Replaces the secret of the existing item, or creates the item: there is never more than one.
    trellis::Status write(std::string_view token) const;
    // NO_ENTRY_TEXT, of the kind NotFound, when there is no item.
    trellis::Status remove() const;
};

KeyEntry key_entry();

// The stored token, byte for byte. Nothing when there is no item, when the store cannot be read or is locked,
// or when the stored data is empty or not UTF-8.
std::optional<std::string> get_key();

}  // namespace kavrino
