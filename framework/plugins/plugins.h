#pragma once

// The framework's plugins that need no window, as the application builder registers them. Each answers
// the commands "plugin:<name>|<command>" with the argument names the front-end's clients send
// (frontend/framework/); every command of the file-system plugin names its paths as scope targets, so the
// capability's "fs" scope decides them before they run.

#include "framework/app.h"
#include "framework/plugins/single_instance.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace vellora::framework::plugins {

// "fs": read_dir, read_file, read_text_file, write_file, write_text_file, mkdir, rename, copy_file,
// remove, stat, exists, watch, unwatch. Watchers report to the window that started them, under the
// event name it chose; they stop when the application ends.
Plugin fs_plugin();

// "path": resolve_directory, join, normalize, dirname, basename, extname, is_absolute, resolve.
Plugin path_plugin();

// "store": load, get, set, has, delete, keys, save. Store files live in the application data folder;
// at exit every store with unsaved changes is saved.
Plugin store_plugin();

// "app": name and version of the application, from its package information.
Plugin app_plugin();

// "process": restart, which ends the program the normal way and starts it again.
Plugin process_plugin();

// "updater": check and download_and_install, with the settings {"endpoints", "pubkey"}; settings that do
// not fit make the application's build fail.
Plugin updater_plugin(nlohmann::json settings);

// "deep-link": no commands the page may call. It keeps the link of the program's own launch as the
// current link, and `announce_deep_link` recognises one in a later launch's arguments.
Plugin deep_link_plugin(nlohmann::json settings);

// Hands a later launch's arguments to the deep-link plugin: when they hold a link of a configured
// scheme, it becomes the current link and the event "deep-link://new-url" is emitted with a list of it,
// on the calling thread when that is the main thread. Does nothing when the plugin is not registered.
void announce_deep_link(App& app, std::vector<std::string> const& argv);

// The current link of the deep-link plugin, if any.
std::optional<std::string> current_deep_link(App& app);

using SecondInstanceHandler = std::function<void(App&, std::vector<std::string> argv, std::string cwd)>;

struct SingleInstanceOptions {
    // The running instance's handler of a later launch, called on the main thread.
    SecondInstanceHandler on_second_instance;
    // A listener already claimed before the framework was set up (the program may claim before it
    // opens its display); none makes the plugin claim the name itself when it is built.
    std::unique_ptr<single_instance::Listener> claimed;
    // What a later launch does once it has handed over: end with status 0. Tests put their own here.
    std::function<void()> on_handed_over = [] { std::exit(0); };
};

// "single-instance": no commands. Built first, it makes a later launch hand over its arguments and
// working folder to the running instance and end before any window exists; the running instance gets
// them through `on_second_instance`. When the name cannot be claimed (another user's process holds it)
// the program says so on standard error and runs on its own.
Plugin single_instance_plugin(SingleInstanceOptions options);

}
