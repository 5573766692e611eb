#include <mutex>
#include <optional>

#include "own_executable.h"
#include "trellis/plugins.h"
#include "updater.h"

namespace trellis {
namespace {

// The update that the latest check offered: the page installs it by its version. Checks finish on the
// runtime's workers, calls arrive on the main thread.
class Offer {
  public:
    void set(UpdateManifest update) {
        std::lock_guard lock(mutex_);
        update_ = std::move(update);
    }
    std::optional<UpdateManifest> find(const std::string& version) const {
        std::lock_guard lock(mutex_);
        if (!update_ || update_->version.to_string() != version)
            return std::nullopt;
        return update_;
    }

  private:
    mutable std::mutex mutex_;
    std::optional<UpdateManifest> update_;
};

// What the page's Update object is made of.
Json description(const UpdateManifest& update, const SemVer& current) {
    return Json{{"version", update.version.to_string()},
                {"currentVersion", current.to_string()},
                {"date", update.pub_date},
                {"body", update.notes}};
}

Task<void> check(UpdaterConfig config, SemVer current, std::shared_ptr<Offer> offer, Responder responder) {
    auto found = co_await check_for_update(std::move(config), current);
    if (!found) {
        responder.reject(std::move(found.error().text));
    } else if (!*found) {
        responder.resolve(nullptr);
    } else {
        Json answer = description(**found, current);
        offer->set(std::move(**found));  // before the page hears of it and may ask to install it
        responder.resolve(std::move(answer));
    }
}

Task<void> install(UpdaterConfig config, UpdateManifest update, Responder responder) {
    auto installed = co_await install_update(std::move(config), std::move(update));
    if (installed)
        responder.resolve(nullptr);
    else
        responder.reject(std::move(installed.error().text));
}

std::string requested_version(const Payload& payload) {
    const auto* args = std::get_if<Json>(&payload);
    if (!args || !args->is_object() || !args->value("version", Json()).is_string())
        return {};
    return args->at("version").get<std::string>();
}

class UpdaterPlugin final : public Plugin {
  public:
    explicit UpdaterPlugin(UpdaterOptions options) : options_(std::move(options)) {}

    std::string_view name() const override { return "updater"; }

    Status initialize(AppHandle&, const Json& settings) override {
        // The file to replace is the one this process started from: the kernel's name for it changes once
        // it has been replaced.
        auto executable = own_executable();
        if (!executable)
            return fail(executable.error());
        auto config = updater_config(settings, options_.ca_file, std::move(*executable));
        if (!config)
            return fail(config.error());
        config_ = std::move(*config);
        return {};
    }

    bool invoke(AppHandle& app, Window&, std::string_view command, CommandCall& call) override {
        if (command == "check") {
            spawn(check(config_, app.config().package_info.version, offer_, std::move(call.responder)));
            return true;
        }
        if (command == "download_and_install") {
            const std::string version = requested_version(call.payload);
            auto update = offer_->find(version);
            if (!update)
                call.responder.reject("no update " + version + " was offered: check for updates first");
            else
                spawn(install(config_, std::move(*update), std::move(call.responder)));
            return true;
        }
        return false;
    }

  private:
    UpdaterOptions options_;
    UpdaterConfig config_;
    std::shared_ptr<Offer> offer_ = std::make_shared<Offer>();
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin(UpdaterOptions options) {
    return std::make_unique<UpdaterPlugin>(std::move(options));
}

}  // namespace trellis
