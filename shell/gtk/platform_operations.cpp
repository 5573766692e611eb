/*
 * Routes a page's command to an operation. The plugin names "window" and "app" select one of two
 * fixed tables of lambdas, and any other name goes to the registered plugin of that name. Each
 * table lambda reads its arguments from the call's JSON payload and returns a Result<Json>, which
 * invoke_platform_operation turns into a resolve or a reject on the call's responder. Both tables
 * are built once, on first use, as function-local statics.
 */
#include "platform_operations.h"

#include <functional>
#include <map>
#include <string>
#include <type_traits>

#include "gtk_app.h"
#include "trellis/version.h"

namespace trellis::gtk {
namespace {

using Operation = std::function<Result<Json>(GtkApp&, Window&, const Json& args)>;

Json to_json(PhysicalSize s) {
    return Json{{"width", s.width}, {"height", s.height}};
}
Json to_json(PhysicalPosition p) {
    return Json{{"x", p.x}, {"y", p.y}};
}

// Turns a query's result into JSON: arithmetic values are wrapped directly, and sizes and
// positions go through the to_json overloads. An error passes through unchanged.
template <class T>
Result<Json> as_json(const Result<T>& value) {
    if (!value)
        return fail(value.error());
    if constexpr (std::is_arithmetic_v<T>)
        return Json(*value);
    else
        return to_json(*value);
}

// An operation that returns nothing answers with JSON null on success.
Result<Json> done(const Status& status) {
    if (!status)
        return fail(status.error());
    return Json();
}

// A missing member, or any lookup on a non-object, yields one shared null Json. This lets lookups
// be chained through absent parts, as set_size does with size, then width.
const Json& member(const Json& args, const char* name) {
    static const Json null;
    if (!args.is_object())
        return null;
    const auto it = args.find(name);
    return it == args.end() ? null : *it;
}

Result<Json> set_size(Window& window, const Json& args) {
    const Json& size = member(args, "size");
    const Json& width = member(size, "width");
    const Json& height = member(size, "height");
    if (!width.is_number() || !height.is_number())
        return fail("set_size needs a size with width and height");
    LogicalSize logical{width.get<double>(), height.get<double>()};
    // Physical sizes are divided by the window's scale factor: a width of 1600 at scale 2 becomes
    // a logical 800.
    if (member(size, "type") == "Physical") {
        const auto scale = window.scale_factor();
        if (!scale)
            return fail(scale.error());
        logical = {logical.width / *scale, logical.height / *scale};
    }
    return done(window.set_size(logical));
}

Result<Json> set_theme(Window& window, const Json& args) {
    const Json& theme = member(args, "theme");
    // An absent theme member also reads as null, so an empty argument object clears the theme too.
    if (theme.is_null())
        return done(window.set_theme(std::nullopt));
    if (theme == "light")
        return done(window.set_theme(Theme::Light));
    if (theme == "dark")
        return done(window.set_theme(Theme::Dark));
    return fail("unknown theme; expected \"light\", \"dark\" or null");
}

// The std::less<> comparator lets find look up the command without building a std::string key.
const std::map<std::string, Operation, std::less<>>& window_operations() {
    static const std::map<std::string, Operation, std::less<>> operations{
        {"hide", [](GtkApp&, Window& w, const Json&) { return done(w.hide()); }},
        {"set_size", [](GtkApp&, Window& w, const Json& a) { return set_size(w, a); }},
        {"set_theme", [](GtkApp&, Window& w, const Json& a) { return set_theme(w, a); }},
        {"start_dragging", [](GtkApp&, Window& w, const Json&) { return done(w.start_dragging()); }},
        {"internal_toggle_maximize",
         [](GtkApp&, Window& w, const Json&) { return done(w.toggle_maximize()); }},
        {"inner_size", [](GtkApp&, Window& w, const Json&) { return as_json(w.inner_size()); }},
        {"outer_size", [](GtkApp&, Window& w, const Json&) { return as_json(w.outer_size()); }},
        {"outer_position", [](GtkApp&, Window& w, const Json&) { return as_json(w.outer_position()); }},
        {"scale_factor", [](GtkApp&, Window& w, const Json&) { return as_json(w.scale_factor()); }},
        {"is_visible", [](GtkApp&, Window& w, const Json&) { return as_json(w.is_visible()); }},
    };
    return operations;
}

const std::map<std::string, Operation, std::less<>>& app_operations() {
    static const std::map<std::string, Operation, std::less<>> operations{
        {"version",
         [](GtkApp& a, Window&, const Json&) -> Result<Json> {
             return a.config().package_info.version.to_string();
         }},
        {"name",
         [](GtkApp& a, Window&, const Json&) -> Result<Json> { return a.config().package_info.name; }},
        {"identifier",
         [](GtkApp& a, Window&, const Json&) -> Result<Json> { return a.config().identity.identifier; }},
        {"trellis_version",
         [](GtkApp&, Window&, const Json&) -> Result<Json> { return std::string(kTrellisVersion); }},
    };
    return operations;
}

// A payload that holds something other than Json reads as an empty object, so the operations see
// no arguments.
const Json& json_payload(const CommandCall& call) {
    static const Json empty = Json::object();
    const auto* json = std::get_if<Json>(&call.payload);
    return json ? *json : empty;
}

}  // namespace

bool invoke_platform_operation(GtkApp& app, Window& caller, const PluginCall& operation, CommandCall& call) {
    const std::map<std::string, Operation, std::less<>>* table = nullptr;
    if (operation.plugin == "window")
        table = &window_operations();
    else if (operation.plugin == "app")
        table = &app_operations();

    // For "window" or "app", an unknown command returns false without consulting the plugins, so
    // no plugin is reached under those two names.
    if (table) {
        const auto it = table->find(operation.command);
        if (it == table->end())
            return false;
        auto result = it->second(app, caller, json_payload(call));
        // Success resolves with the JSON value, and failure rejects with only the error's text.
        if (result)
            call.responder.resolve(std::move(*result));
        else
            call.responder.reject(std::move(result.error().text));
        return true;
    }
    Plugin* plugin = app.plugin(operation.plugin);
    // An unknown plugin name yields false; otherwise the plugin's own invoke decides the answer.
    return plugin && plugin->invoke(app, caller, operation.command, call);
}

}  // namespace trellis::gtk
