#pragma once
// One top-level GTK window holding one WebKit webview, created from its WindowSettings.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "page_fill.h"
#include "trellis/window.h"

namespace trellis::gtk {

class GtkWindowHost final : public Window {
  public:
    // The webview is created with the given content manager (it carries the bridge and the page scripts).
    GtkWindowHost(const WindowSettings& settings, WebKitWebContext* context,
                  WebKitUserContentManager* content);
    ~GtkWindowHost() override;
    GtkWindowHost(const GtkWindowHost&) = delete;
    GtkWindowHost& operator=(const GtkWindowHost&) = delete;

    void load(const std::string& uri);
    WebKitWebView* webview() const { return webview_; }
    GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }

    std::string_view label() const override { return label_; }
    Result<bool> is_visible() const override;
    Status show() override;
    Status hide() override;
    Status set_focus() override;
    Status set_startup_id(std::string_view id) override;
    Result<double> scale_factor() const override;
    Result<PhysicalSize> inner_size() const override;
    Result<PhysicalSize> outer_size() const override;
    Result<PhysicalPosition> outer_position() const override;
    Status set_position(PhysicalPosition position) override;
    Status set_size(LogicalSize size) override;
    Status set_theme(std::optional<Theme> theme) override;
    Status start_dragging() override;
    Status toggle_maximize() override;

  private:
    static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer self);
    static gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self);
    static gboolean on_button_release(GtkWidget* widget, GdkEventButton* event, gpointer self);

    std::string label_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* webview_ = nullptr;
    // The last button press on the webview, until its release: a move drag must start from a real press.
    struct Press {
        guint button = 0;
        gint root_x = 0, root_y = 0;
        guint32 time = 0;
        bool valid = false;
    } last_press_;
    // Only for a transparent window that the screen cannot show through.
    std::optional<PageFill> page_fill_;
    // Where the window was when it was hidden, until it is shown or moved again.
    std::optional<GdkPoint> hidden_at_;
};

}  // namespace trellis::gtk
