#include "gtk_window.h"

#include <cmath>
#include <string>
#include <utility>

#include "window_rendering.h"

namespace trellis::gtk {
namespace {

int to_int(double v) {
    return static_cast<int>(std::lround(v));
}

void apply_geometry(GtkWindow* window, const WindowSettings& s) {
    GdkGeometry geometry{};
    int hints = 0;
    if (s.min_width || s.min_height) {
        geometry.min_width = to_int(s.min_width.value_or(0));
        geometry.min_height = to_int(s.min_height.value_or(0));
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (s.max_width || s.max_height) {
        geometry.max_width = to_int(s.max_width.value_or(G_MAXSHORT));
        geometry.max_height = to_int(s.max_height.value_or(G_MAXSHORT));
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints)
        gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
}

// Whether the left button is down now, as the X server has it: its release may still be on the way to the
// window.
bool left_button_down(GtkWidget* window) {
    GdkWindow* gdk = gtk_widget_get_window(window);
    if (!gdk)
        return false;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(window)));
    GdkModifierType state{};
    gdk_window_get_device_position(gdk, pointer, nullptr, nullptr, &state);
    return (state & GDK_BUTTON1_MASK) != 0;
}

void make_transparent(GtkWidget* window, WebKitWebView* webview) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
        gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(webview, &clear);
}

}  // namespace

GtkWindowHost::GtkWindowHost(const WindowSettings& s, WebKitWebContext* context,
                             WebKitUserContentManager* content)
    : label_(s.label) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(window_);
    GtkWindow* w = GTK_WINDOW(window_);
    gtk_window_set_title(w, s.title.c_str());
    gtk_window_set_default_size(w, to_int(s.width), to_int(s.height));
    apply_geometry(w, s);
    gtk_window_set_decorated(w, s.decorations);
    gtk_window_set_resizable(w, s.resizable);
    gtk_window_set_keep_above(w, s.always_on_top);
    gtk_window_set_keep_below(w, s.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(w, s.skip_taskbar);
    gtk_window_set_skip_pager_hint(w, s.skip_taskbar);
    gtk_window_set_accept_focus(w, s.focusable);
    gtk_window_set_focus_on_map(w, s.focus);
    if (s.visible_on_all_workspaces)
        gtk_window_stick(w);
    if (s.center)
        gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    if (s.x && s.y)
        gtk_window_move(w, to_int(*s.x), to_int(*s.y));
    if (s.maximized)
        gtk_window_maximize(w);
    if (s.fullscreen)
        gtk_window_fullscreen(w);
    // Closing is the application's business (it lives in the tray), never the window manager's.
    g_signal_connect(window_, "delete-event",
                     G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) -> gboolean {
                         gtk_widget_hide(widget);
                         return TRUE;
                     }),
                     nullptr);

    webview_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webview_));
    const WindowRendering rendering = choose_window_rendering(
        s.transparent, gdk_screen_is_composited(gtk_widget_get_screen(window_)), running_webkit_version());
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(webview_),
                                                     rendering.gl_compositing
                                                         ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                         : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (rendering.background == WindowBackground::SeeThrough) {
        make_transparent(window_, webview_);
        g_signal_connect(window_, "draw", G_CALLBACK(on_draw), this);
    } else if (rendering.background == WindowBackground::PageColor) {
        page_fill_.emplace(webview_, s.page_background.value_or(ThemeColors{}));
    }
    g_signal_connect(webview_, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(webview_, "button-release-event", G_CALLBACK(on_button_release), this);
    if (s.theme)
        set_theme(s.theme);
}

GtkWindowHost::~GtkWindowHost() {
    gtk_widget_destroy(window_);
    g_object_unref(window_);
}

void GtkWindowHost::load(const std::string& uri) {
    webkit_web_view_load_uri(webview_, uri.c_str());
}

gboolean GtkWindowHost::on_draw(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    return FALSE;
}

gboolean GtkWindowHost::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto* host = static_cast<GtkWindowHost*>(self);
    host->last_press_ = {event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                         event->time, true};
    return FALSE;
}

gboolean GtkWindowHost::on_button_release(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto* host = static_cast<GtkWindowHost*>(self);
    if (event->button == host->last_press_.button)
        host->last_press_.valid = false;
    return FALSE;
}

Result<bool> GtkWindowHost::is_visible() const {
    return gtk_widget_get_visible(window_) != FALSE;
}

Status GtkWindowHost::show() {
    // Some window managers place a window afresh each time it is mapped; it comes back where it was hidden.
    if (const auto at = std::exchange(hidden_at_, std::nullopt))
        gtk_window_move(GTK_WINDOW(window_), at->x, at->y);
    gtk_widget_show_all(window_);
    return {};
}

Status GtkWindowHost::hide() {
    if (gtk_widget_get_visible(window_)) {
        int x = 0, y = 0;
        gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
        hidden_at_ = GdkPoint{x, y};
    }
    gtk_widget_hide(window_);
    return {};
}

Status GtkWindowHost::set_focus() {
    gtk_window_present(GTK_WINDOW(window_));
    return {};
}

Status GtkWindowHost::set_startup_id(std::string_view id) {
    gtk_window_set_startup_id(GTK_WINDOW(window_), std::string(id).c_str());
    return {};
}

Result<double> GtkWindowHost::scale_factor() const {
    return static_cast<double>(gtk_widget_get_scale_factor(window_));
}

Result<PhysicalSize> GtkWindowHost::inner_size() const {
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    const int scale = gtk_widget_get_scale_factor(window_);
    return PhysicalSize{static_cast<std::uint32_t>(w * scale), static_cast<std::uint32_t>(h * scale)};
}

Result<PhysicalSize> GtkWindowHost::outer_size() const {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (!gdk)
        return inner_size();
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    const int scale = gtk_widget_get_scale_factor(window_);
    return PhysicalSize{static_cast<std::uint32_t>(frame.width * scale),
                        static_cast<std::uint32_t>(frame.height * scale)};
}

Result<PhysicalPosition> GtkWindowHost::outer_position() const {
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    const int scale = gtk_widget_get_scale_factor(window_);
    return PhysicalPosition{x * scale, y * scale};
}

Status GtkWindowHost::set_position(PhysicalPosition p) {
    const int scale = gtk_widget_get_scale_factor(window_);
    hidden_at_.reset();
    gtk_window_move(GTK_WINDOW(window_), p.x / scale, p.y / scale);
    return {};
}

Status GtkWindowHost::set_size(LogicalSize size) {
    if (!(size.width >= 1 && size.height >= 1) || size.width > G_MAXINT || size.height > G_MAXINT)
        return fail("invalid window size");
    gtk_window_resize(GTK_WINDOW(window_), to_int(size.width), to_int(size.height));
    return {};
}

Status GtkWindowHost::set_theme(std::optional<Theme> theme) {
    if (page_fill_)
        page_fill_->follow(theme);
    // GTK has one appearance per process; the window follows it. Remember what the system chose so that
    // "follow the system" can return to it.
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings)
        return fail("no GTK settings");
    static const gboolean system_prefers_dark = [settings] {
        gboolean dark = FALSE;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
        return dark;
    }();
    const gboolean dark = theme ? (*theme == Theme::Dark) : system_prefers_dark;
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
    return {};
}

// The page asks for the move only once the press has gone to its web process and back. A press and release at
// once (a touchpad's tap) are over by then, and a move started now would have the window follow the pointer
// until the next click; so the move starts only while the press is still held. A release that reaches the
// window after this, before the window manager has taken the pointer for the move, ends the move: GDK then
// sends the window manager _NET_WM_MOVERESIZE_CANCEL, and where no window manager moves windows, GDK moves
// the window itself and ends on that release.
Status GtkWindowHost::start_dragging() {
    if (!last_press_.valid || last_press_.button != 1 || !left_button_down(window_))
        return fail("no mouse button pressed");
    gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(last_press_.button), last_press_.root_x,
                               last_press_.root_y, last_press_.time);
    last_press_.valid = false;
    return {};
}

Status GtkWindowHost::toggle_maximize() {
    if (gtk_window_is_maximized(GTK_WINDOW(window_)))
        gtk_window_unmaximize(GTK_WINDOW(window_));
    else
        gtk_window_maximize(GTK_WINDOW(window_));
    return {};
}

}  // namespace trellis::gtk
