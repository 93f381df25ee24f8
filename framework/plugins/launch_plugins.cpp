#include "framework/plugins/deep_link.h"
#include "framework/plugins/plugins.h"
#include "framework/plugins/process.h"

#include <cstdio>
#include <unistd.h>

namespace vellora::framework::plugins {

namespace {

// Registered as managed state, so that the program's second-launch handler finds the plugin.
struct DeepLinkState {
    std::shared_ptr<deep_link::DeepLinks> links;
};

}

Plugin deep_link_plugin(nlohmann::json settings) {
    Plugin plugin { .name = "deep-link" };
    plugin.initialize = [settings = std::move(settings)](App& app) -> Result<void> {
        auto links = std::make_shared<deep_link::DeepLinks>(VELLORA_TRY(deep_link::read_settings(settings)));
        // The program's own launch may carry a link: it becomes the current link, announced to nobody
        // (no handler is registered yet).
        if (auto const launch = process::current_launch())
            links->take_arguments(launch->argv);
        app.manage(DeepLinkState { std::move(links) });
        return {};
    };
    return plugin;
}

void announce_deep_link(App& app, std::vector<std::string> const& argv) {
    auto const state = app.state<DeepLinkState>();
    if (!state)
        return;
    if (auto const link = (*state)->links->take_arguments(argv))
        app.emit(deep_link::new_url_event, Json::array({ *link }));
}

std::optional<std::string> current_deep_link(App& app) {
    auto const state = app.state<DeepLinkState>();
    return state ? (*state)->links->current() : std::nullopt;
}

Plugin single_instance_plugin(SingleInstanceOptions options) {
    auto shared = std::make_shared<SingleInstanceOptions>(std::move(options));
    Plugin plugin { .name = "single-instance" };
    plugin.initialize = [shared](App& app) -> Result<void> {
        auto& listener = shared->claimed;
        if (!listener) {
            auto const launch = process::current_launch();
            std::error_code ignored;
            single_instance::HandOver own { launch ? launch->argv : std::vector<std::string> {}, std::filesystem::current_path(ignored).string() };
            auto claimed = single_instance::claim(app.config().identifier, own);
            if (!claimed) {
                std::fprintf(stderr, "Running without the single-instance check: %s\n", claimed.error().c_str());
                return {};
            }
            if (std::holds_alternative<single_instance::HandedOver>(*claimed)) {
                shared->on_handed_over();
                return failure("The running instance has taken over this launch.");
            }
            if (auto const* refused = std::get_if<single_instance::Refused>(&*claimed))
                return failure("The program is already running, but it did not take this launch: " + refused->reason);
            listener = std::move(std::get<std::unique_ptr<single_instance::Listener>>(*claimed));
        }
        // Weakly: the listener belongs to the options, which must not keep themselves alive.
        std::weak_ptr<SingleInstanceOptions> weak = shared;
        listener->set_callback([&app, weak](single_instance::HandOver hand_over) {
            app.post_to_main([&app, weak, hand_over = std::move(hand_over)]() mutable {
                if (auto const options = weak.lock(); options && options->on_second_instance)
                    options->on_second_instance(app, std::move(hand_over.argv), std::move(hand_over.cwd));
            });
        });
        return {};
    };
    // No hand-over is taken once the windows are gone; the name is free for the next launch.
    plugin.on_exit = [shared](App&) { shared->claimed.reset(); };
    return plugin;
}

}
