#include "page_fill.h"

#include <string>

namespace trellis::gtk {
namespace {

std::string root_background(Rgb c) {
    return ":root { background-color: rgb(" + std::to_string(c.red) + ", " + std::to_string(c.green) + ", " +
           std::to_string(c.blue) + ") !important }";
}

// The root's background where it was transparent, and opaque, so that what WebKit repaints replaces what was
// there. (WebKit's own background would not do: WebKit resets it to its default whenever the page turns dark
// or light.) A page told its theme shows that theme whatever it sees: a dark GTK theme keeps
// prefers-color-scheme dark even when the application prefers light.
std::string fill_css(const ThemeColors& colors, std::optional<Theme> theme) {
    if (theme)
        return root_background(*theme == Theme::Dark ? colors.dark : colors.light);
    return root_background(colors.light) + " @media (prefers-color-scheme: dark) { " +
           root_background(colors.dark) + " }";
}

}  // namespace

PageFill::PageFill(WebKitWebView* webview, ThemeColors colors) : webview_(webview), colors_(colors) {
    follow(std::nullopt);
}

PageFill::~PageFill() {
    webkit_user_style_sheet_unref(sheet_);
}

void PageFill::follow(std::optional<Theme> theme) {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(webview_);
    if (sheet_) {
        webkit_user_content_manager_remove_style_sheet(content, sheet_);
        webkit_user_style_sheet_unref(sheet_);
    }
    sheet_ =
        webkit_user_style_sheet_new(fill_css(colors_, theme).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, sheet_);
}

}  // namespace trellis::gtk
