/*
 * Keeps tray icons in a map that owns them and hands out raw pointers, which stay valid as long as
 * the registry does, since nothing here removes an entry.
 */
#include "tray_registry.h"

namespace trellis {

Result<TrayIcon*> TrayRegistry::create(TrayIconSettings settings, const MakeIcon& make) {
    if (settings.id.empty())
        return fail("a tray icon needs an id");
    if (icons_.contains(settings.id))
        return fail("a tray icon with the id \"" + settings.id + "\" already exists");
    // The id is copied before settings is moved into make, so the map key does not depend on the
    // moved-from settings.
    std::string id = settings.id;
    return icons_.emplace(std::move(id), make(std::move(settings))).first->second.get();
}

TrayIcon* TrayRegistry::find(std::string_view id) const {
    const auto it = icons_.find(id);
    return it == icons_.end() ? nullptr : it->second.get();
}

}  // namespace trellis
