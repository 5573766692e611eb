/*
 * Runs the GTK and WebKitGTK shell inside a test process. TestAssets turns a map of file contents
 * into an asset table: Brotli-compressed bytes in perfect-hash slots, plus CSP hashes of the
 * scripts. RunningApp builds an app from a configuration with optional handler, plugins and setup
 * hook, and hands out its GTK windows. pump_until turns the default GLib main context while a test
 * waits, so page loads and eval's script callbacks make progress.
 */
#pragma once
// Runs the real shell (GTK + WebKitGTK) inside a test: builds the application, creates its windows, pumps
// the main loop, and evaluates script in a window's page. Needs a display (tests/with-session).
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gtk_app.h"
#include "trellis/app.h"

namespace harness {

// Turns the main loop until `done` or the timeout; returns whether `done` came true.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The iteration does not block; when nothing was dispatched it sleeps 1 ms so the wait does
    // not spin.
    while (!done() && std::chrono::steady_clock::now() < deadline)
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    // done() is asked once more, so a condition met in the last turn before the deadline still
    // counts.
    return done();
}

// An asset table built at run time from file contents, for pages that only a test serves.
class TestAssets {
  public:
    explicit TestAssets(std::map<std::string, std::string> files) {
        // The map iterates in key order; keys_ and compressed_ stay index-aligned, and only .js
        // files add a CSP hash.
        for (auto& [key, content] : files) {
            keys_.push_back(key);
            compressed_.push_back(compress(content));
            if (key.ends_with(".js"))
                hashes_.push_back(csp_hash(content));
        }
        // value() throws when no seed can be found for the keys, which fails the test.
        seed_ = trellis::perfect_hash_seed(keys_).value();
        slots_.resize(keys_.size());
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            const auto& data = compressed_[i];
            // The seed makes each key's hash modulo the key count distinct, so every key fills its
            // own slot; the spans point into compressed_, which is not changed after this, so this
            // object must outlive any table it gave.
            slots_[trellis::perfect_hash(seed_, keys_[i]) % keys_.size()] = {
                keys_[i], std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size())};
        }
        for (const auto& h : hashes_)
            entries_.push_back({trellis::CspHashKind::Script, h});
    }
    // Copies the slot and entry vectors, but the slots' spans still reference this object's
    // compressed bytes.
    trellis::AssetTable table() const { return {{seed_, slots_}, entries_, {}}; }

  private:
    static std::string compress(const std::string& data) {
        // Sized at Brotli's worst-case bound; size goes in as capacity and comes back as the
        // length written, at quality 5.
        std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
        std::size_t size = out.size();
        BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                              reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                              reinterpret_cast<std::uint8_t*>(out.data()));
        out.resize(size);
        return out;
    }
    static std::string csp_hash(const std::string& data) {
        // An empty hash is returned when libsodium cannot start.
        if (sodium_init() < 0)
            return {};
        unsigned char digest[crypto_hash_sha256_BYTES];
        crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
        // ENCODED_LEN counts the terminating zero, so std::string(b64) stops just before it.
        char b64[sodium_base64_ENCODED_LEN(sizeof digest, sodium_base64_VARIANT_ORIGINAL)];
        sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
        // The CSP source form, quotes included, of a SHA-256 over the script's exact bytes.
        return "'sha256-" + std::string(b64) + "'";
    }
    std::vector<std::string> keys_, compressed_, hashes_;
    std::uint64_t seed_ = 0;
    std::vector<trellis::PerfectHashSlot<std::span<const std::uint8_t>>> slots_;
    std::vector<trellis::CspHashEntry> entries_;
};

class RunningApp {
  public:
    RunningApp(trellis::AppConfiguration config, trellis::CommandHandler handler = {},
               std::vector<std::unique_ptr<trellis::Plugin>> plugins = {}, trellis::SetupHook setup = {}) {
        trellis::Builder builder;
        for (auto& p : plugins)
            builder.plugin(std::move(p));
        if (handler)
            builder.invoke_handler(std::move(handler));
        if (setup)
            builder.setup(std::move(setup));
        // A failed build throws with its text, so the test stops with the reason instead of using
        // a missing app.
        auto built = std::move(builder).build(std::move(config));
        if (!built)
            throw std::runtime_error(built.error().text);
        app_ = std::move(*built);
        gtk().ready();
    }

    // The reference cast throws std::bad_cast when the handle is not a GtkApp.
    trellis::gtk::GtkApp& gtk() { return dynamic_cast<trellis::gtk::GtkApp&>(app_->handle()); }
    trellis::gtk::GtkWindowHost& window(std::string_view label = "main") {
        return dynamic_cast<trellis::gtk::GtkWindowHost&>(*gtk().get_window(label));
    }

    void wait_loaded(std::string_view label = "main") {
        WebKitWebView* view = window(label).webview();
        // A view also reports not loading before its first load starts, so a URI is required as
        // well.
        if (!pump_until([&] { return !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view); }))
            ADD_FAILURE() << "the page of window " << label << " did not finish loading within 20 s";
    }

    // Runs an async function body in the page and returns what it returns (as JSON), or {"thrown": value}
    // when it throws or rejects.
    trellis::Json eval(const std::string& body, std::string_view label = "main") {
        // Awaiting the inner async function sends both return values and rejections into the
        // catch; an Error becomes its message, and any other thrown value is kept as is.
        const std::string wrapped =
            "try { return JSON.stringify({value: await (async () => { " + body +
            " })()}); } catch (e) { return JSON.stringify({thrown: e instanceof Error ? "
            "e.message : e}); }";
        struct Outcome {
            bool done = false;
            std::string text;
        } outcome;
        // -1 means the text ends at its zero byte; the nulls give no arguments, world, source URI
        // or cancellable.
        webkit_web_view_call_async_javascript_function(
            window(label).webview(), wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* out = static_cast<Outcome*>(data);
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                    WEBKIT_WEB_VIEW(source), result, &error);
                if (value) {
                    g_autofree char* text = jsc_value_to_string(value);
                    out->text = text;
                    g_object_unref(value);
                } else {
                    // A failure to run is reported in the same {"thrown": …} shape as a script
                    // that throws.
                    out->text = trellis::Json{{"thrown", error ? error->message : "script failed"}}.dump();
                    g_clear_error(&error);
                }
                out->done = true;
            },
            &outcome);
        if (!pump_until([&] { return outcome.done; }))
            return trellis::Json{{"thrown", "no answer from the script within 20 s"}};
        auto parsed = trellis::parse_json(outcome.text);
        // A reply that does not parse as JSON is handed back as thrown text.
        return parsed ? *parsed : trellis::Json{{"thrown", outcome.text}};
    }

  private:
    std::unique_ptr<trellis::App> app_;
};

}  // namespace harness
