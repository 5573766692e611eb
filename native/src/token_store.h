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
// access, and "Platform secure storage failure: <message>" otherwise. Neither operation has a time limit of
// its own: the store may ask the user first, with a prompt.
class KeyEntry {
  public:
    // Leaves exactly one item in the default collection, holding the token: the one that reads find is
    // replaced, or created when there is none, and any others with the same service and account are removed.
    trellis::Status write(std::string_view token) const;
    // Removes every such item of the default collection; NO_ENTRY_TEXT, of the kind NotFound, when there is
    // none.
    trellis::Status remove() const;
};

KeyEntry key_entry();

// The stored token, byte for byte: the first item of the default collection. Nothing when there is no item,
// when the store cannot be read or is locked, when the stored data is empty or not UTF-8, and when the store
// has not answered within 2.5 s (a read never takes longer).
std::optional<std::string> get_key();

}  // namespace kavrino
