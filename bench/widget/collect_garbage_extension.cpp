// A web process extension for the benchmarks. It gives the page benchCollectGarbage(), a full, synchronous
// collection of its JavaScript heap after which freed memory goes back to the system, so that memory figures
// count what the page still holds, and benchHeapSize(), the bytes that the JavaScript heap holds. The bench
// widget loads it when BENCH_WEB_EXTENSIONS names its directory.
#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

// These are exported by JavaScriptCore without a public header.
extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef context);
extern "C" JSObjectRef JSGetMemoryUsageStatistics(JSContextRef context);
namespace WTF {
void releaseFastMallocFreeMemory();
}

namespace {

JSGlobalContextRef page_context(WebKitWebPage* page) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void collect_garbage(WebKitWebPage* page) {
    JSSynchronousGarbageCollectForDebugging(page_context(page));
    WTF::releaseFastMallocFreeMemory();
}

double heap_size(WebKitWebPage* page) {
    JSGlobalContextRef context = page_context(page);
    JSStringRef name = JSStringCreateWithUTF8CString("heapSize");
    const JSValueRef size = JSObjectGetProperty(context, JSGetMemoryUsageStatistics(context), name, nullptr);
    JSStringRelease(name);
    return JSValueToNumber(context, size, nullptr);
}

void add_function(JSCContext* context, const char* name, GCallback callback, WebKitWebPage* page,
                  GType returns) {
    JSCValue* function = jsc_value_new_function(context, name, callback, page, nullptr, returns, 0);
    jsc_context_set_value(context, name, function);
    g_object_unref(function);
}

void add_to_page(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame))
        return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    add_function(context, "benchCollectGarbage", G_CALLBACK(collect_garbage), page, G_TYPE_NONE);
    add_function(context, "benchHeapSize", G_CALLBACK(heap_size), page, G_TYPE_DOUBLE);
    g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(add_to_page),
                     nullptr);
}
