#pragma once

#include "framework/result.h"

#include <span>
#include <string>
#include <string_view>

namespace vellora::configuration {

// Where the calling page comes from: the application's own pages, or anything else (a remote address,
// the image scheme `vellora-asset`, `file:`, `blob:` of another origin, the deep-link scheme). The caller
// derives it from the web view that sent the request, never from the request itself.
enum class OriginKind { App, Other };

// A path or URL that a command's arguments name. Paths must be absolute (join a base directory first);
// they are normalised lexically here, so `..` cannot leave a scope.
struct ScopeTarget {
    enum class Kind { Path, Url } kind;
    std::string value;
};

// The access check of one framework or plugin command, keyed "plugin:" + family + "|" + command, before
// it runs: the key must be granted to the window for the origin, and every target must lie within the
// scopes that apply to the command (the matched grants' command scopes and the plugin's global scope).
// A key without the "plugin:" prefix is a program command and is decided by `authorize_app_command`.
// Answers the refusal message, which names the command, the window and the path or URL refused.
//
// Targets are checked strictly: a path given to a command whose scopes hold no path pattern is refused.
// So a caller passes only the arguments its plugin scope-checks; the opener's `reveal_item_in_dir` is not
// one of them (its scopes name URLs and the PDF files it may open, not the folders it may show).
Result<void> authorize(std::string_view command_key, std::string_view window_label, OriginKind origin,
    std::span<ScopeTarget const> targets);

// The check of one of the program's own commands before the dispatcher runs it: only from the
// application's own pages; window "pdf-export" may call only `take_pdf_export_document` and
// `pdf_export_document_rendered`; window "main" may call any (the dispatcher refuses names it does not
// know); no other window may call any.
Result<void> authorize_app_command(std::string_view command_name, std::string_view window_label, OriginKind origin);

// Every granted framework and plugin key, in key order. The dispatcher answers a clear error for a
// granted key it has no handler for (two of them, `plugin:fs|scope-app-index` and
// `plugin:fs|scope-app-recursive`, name no command at all).
std::span<std::string_view const> granted_command_keys();

// Compiles the capability's patterns, once per process. `generate_context` calls it, so that a pattern
// that does not compile stops the start-up instead of refusing every call later.
Result<void> compile_built_in_capability();

}
