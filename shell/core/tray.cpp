#include "trellis/tray.h"

#include "trellis/text.h"

namespace trellis {
namespace {

// UTF-8 without NUL: the desktops' interfaces carry C strings, which a NUL would cut short.
bool is_text(const std::optional<std::string>& text) {
    return !text || (is_valid_utf8(*text) && !text->contains('\0'));
}

}  // namespace

Status TrayIcon::set_title(std::optional<std::string> title) {
    if (!is_text(title))
        return fail("a tray icon's title must be UTF-8 text");
    return show_title(std::move(title));
}

Status TrayIcon::set_tooltip(std::optional<std::string> tooltip) {
    if (!is_text(tooltip))
        return fail("a tray icon's tooltip must be UTF-8 text");
    return show_tooltip(std::move(tooltip));
}

}  // namespace trellis
