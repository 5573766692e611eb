// A web process extension for the benchmarks: gives the page benchCollectGarbage(), a full, synchronous
// collection of its JavaScript heap after which freed memory goes back to the system, so that memory figures
// count what the page still holds. The bench widget loads it when BENCH_WEB_EXTENSIONS names its directory.
#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

// Both are exported by JavaScriptCore without a public header.
extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef context);
namespace WTF {
void releaseFastMallocFreeMemory();
}

namespace {

void collect_garbage(WebKitWebPage* page) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSSynchronousGarbageCollectForDebugging(
        webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page)));
    G_GNUC_END_IGNORE_DEPRECATIONS
    WTF::releaseFastMallocFreeMemory();
}

void add_to_page(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame))
        return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* function = jsc_value_new_function(context, "benchCollectGarbage", G_CALLBACK(collect_garbage),
                                                page, nullptr, G_TYPE_NONE, 0);
    jsc_context_set_value(context, "benchCollectGarbage", function);
    g_object_unref(function);
    g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(add_to_page),
                     nullptr);
}
