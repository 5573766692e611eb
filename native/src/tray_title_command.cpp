#include "tray_title_command.h"

#include "command_args.h"
#include "tray_names.h"

namespace kavrino {
namespace {

// The tray's own failures are not the page's concern: the title is cosmetic.
void show_title(trellis::TrayIcon& tray, const std::string& title) {
    if (title.empty()) {
        (void)tray.set_title(std::nullopt);
        (void)tray.set_tooltip(std::string(TRAY_TOOLTIP));
    } else {
        (void)tray.set_title(title);
        (void)tray.set_tooltip(title);
    }
}

}  // namespace

trellis::Result<trellis::Json> set_tray_title(trellis::AppHandle& app, trellis::CommandCall& call) {
    auto title = read_text(call, "title");
    if (!title)
        return trellis::fail(std::move(title.error()));
    if (auto* tray = app.tray_by_id(TRAY_ID))
        show_title(*tray, *title);
    return nullptr;
}

}  // namespace kavrino
