#pragma once
// The page's own background colour behind a page that the screen cannot show through: a user style sheet that
// gives the page's root an opaque background in the colour of the theme that the page shows.
#include <webkit2/webkit2.h>

#include <optional>

#include "trellis/config.h"

namespace trellis::gtk {

class PageFill {
  public:
    // Until a theme is chosen, the colour follows the theme that the page sees.
    PageFill(WebKitWebView* webview, ThemeColors colors);
    ~PageFill();
    PageFill(const PageFill&) = delete;
    PageFill& operator=(const PageFill&) = delete;

    // The colour of the theme chosen for the page; with none, of the theme that the page sees.
    void follow(std::optional<Theme> theme);

  private:
    WebKitWebView* webview_;
    ThemeColors colors_;
    WebKitUserStyleSheet* sheet_ = nullptr;
};

}  // namespace trellis::gtk
