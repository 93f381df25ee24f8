/*
 * Connects the page's document commands to their blocking parts. Each handler reads its arguments
 * from the call, runs its blocking part through run_document_task, and turns the value into JSON
 * text. A failure at any step is passed on as a message. The table maps names to handlers.
 * dispatch_document_command answers `document_key` itself and sends every other name into a pool
 * task, where `answer` resolves or rejects the call exactly once. required_header checks and
 * decodes the header values of raw-bytes requests.
 */
#include "src/document/commands.h"

#include "src/document/cache.h"
#include "src/document/file_io.h"
#include "src/document/json.h"
#include "src/document/document_file.h"
#include "src/document/drafts.h"
#include "src/document/housekeeping.h"
#include "src/document/images.h"
#include "src/document/manifest.h"
#include "src/document/search.h"
#include "src/document/word.h"

#include "framework/uri_scheme.h"

#include <algorithm>
#include <optional>

namespace vellora::document {

using framework::Call;
using framework::Json;

// A task command's answer: the result's JSON text, or the message.
using Answer = Result<std::string>;

// Produces a quoted, escaped JSON string literal. The `document_key` and `peek_document` answers
// use it.
static std::string json_string(std::string_view text) {
    std::string out;
    json::write_string(out, text);
    return out;
}

static std::string null_text() {
    return "null";
}

// A void result becomes the JSON text null on success; its message passes on unchanged on failure.
static Answer nothing(Result<void> const& done) {
    if (!done)
        return failure(done.error());
    return null_text();
}

// An optional record argument: missing or null is none; anything else must read as the record, or the
// reader's description becomes the invalid-argument message for its key.
template<typename Record>
static Result<std::optional<Record>> optional_record(Call const& call, std::string_view key) {
    auto const value = VELLORA_TRY(call.arguments().optional<Json>(key));
    if (!value)
        return std::optional<Record> {};
    // The record reader's own description goes into the invalid-argument message, so the page
    // learns both the key and what was wrong with its value.
    auto record = Record::from_value(*value);
    if (!record)
        return failure(framework::invalid_argument_message(call.command(), key, record.error()));
    return std::optional<Record>(std::move(*record));
}

static Result<std::string> text(Call const& call, std::string_view key) {
    return call.arguments().required<std::string>(key);
}

static Answer open_document(Call const& call) {
    auto const path = VELLORA_TRY(text(call, "path"));
    // The blocking part is wrapped a second time, inside the dispatcher's wrap. An exception it
    // throws is turned into a document-task message here, and the outer wrap never sees it.
    auto const result = VELLORA_TRY(run_document_task([&] { return open_document_blocking(call.app(), path); }));
    return result.to_json();
}

static Answer peek_document(Call const& call) {
    auto const path = VELLORA_TRY(text(call, "path"));
    auto const document = VELLORA_TRY(run_document_task([&] { return peek_document_blocking(path); }));
    // A path with nothing to peek answers null, not an empty string.
    return document ? json_string(*document) : null_text();
}

static Answer peek_document_source(Call const& call) {
    auto const path = VELLORA_TRY(text(call, "path"));
    auto const source = VELLORA_TRY(run_document_task([&] { return peek_document_source_blocking(path); }));
    return source ? source->to_json() : null_text();
}

static Answer search_documents(Call const& call) {
    auto const paths = VELLORA_TRY(call.arguments().required<std::vector<std::string>>("paths"));
    auto const needle = VELLORA_TRY(text(call, "needle"));
    // The lambda is typed as a Result so that run_document_task, which answers the lambda's own
    // type, can give a failure when an exception escapes.
    auto const kept = VELLORA_TRY(run_document_task([&]() -> Result<std::vector<std::string>> { return documents_may_contain(paths, needle); }));
    std::string out = "[";
    for (auto const& path : kept) {
        // A comma goes before every path after the first: once one path is written, `out` is
        // longer than "[". For two paths a and b this gives ["a","b"].
        if (out.size() > 1)
            out += ',';
        json::write_string(out, path);
    }
    return out + "]";
}

static Answer save_document_draft(Call const& call) {
    auto const path = VELLORA_TRY(text(call, "path"));
    auto const document = VELLORA_TRY(text(call, "document"));
    // The optional records are read before any file work, so a malformed share or source rejects
    // the call without touching the working copy.
    auto share = VELLORA_TRY(optional_record<Share>(call, "share"));
    auto source = VELLORA_TRY(optional_record<Source>(call, "source"));
    auto view = VELLORA_TRY(call.arguments().optional<std::string>("view"));
    return nothing(run_document_task([&] {
        return save_document_draft_blocking(call.app(), path, document, std::move(share), std::move(source), std::move(view));
    }));
}

static Answer pack_document(Call const& call) {
    auto const path = VELLORA_TRY(text(call, "path"));
    // `replace` is the writer's answer to a file that another program changed: theirs is overwritten.
    auto const replace = VELLORA_TRY(call.arguments().optional<bool>("replace")).value_or(false);
    return nothing(run_document_task([&] { return pack_document_blocking(call.app(), path, replace ? WhenChanged::Replace : WhenChanged::Refuse); }));
}

// The page's newest document when its working copy could not be written: packed without one.
static Answer pack_document_text(Call const& call) {
    auto const path = VELLORA_TRY(text(call, "path"));
    auto const document = VELLORA_TRY(text(call, "document"));
    auto share = VELLORA_TRY(optional_record<Share>(call, "share"));
    auto view = VELLORA_TRY(call.arguments().optional<std::string>("view"));
    return nothing(run_document_task([&] { return pack_document_text_blocking(call.app(), path, document, std::move(share), std::move(view)); }));
}

static Answer close_document(Call const& call) {
    auto const path = VELLORA_TRY(text(call, "path"));
    return nothing(run_document_task([&] { return close_document_blocking(call.app(), path); }));
}

static Answer flush_documents(Call const& call) {
    // flush_documents_blocking gives no result. The empty Result lets the call still resolve with
    // null, and an exception from the flush still becomes a message.
    return nothing(run_document_task([&] {
        flush_documents_blocking(call.app());
        return Result<void> {};
    }));
}

// The image comes as the raw body with its document and extension in headers, which are looked at first:
// a request without them reports the missing header whatever its body holds.
static Answer add_document_asset(Call const& call) {
    auto const path = VELLORA_TRY(required_header(call.headers(), "vellor-document"));
    auto const extension = VELLORA_TRY(required_header(call.headers(), "vellor-extension"));
    // Only a raw-bytes body is accepted. Any other body form is refused with its own message after
    // both headers have passed.
    auto const* body = std::get_if<framework::RawBytes>(&call.body());
    if (!body)
        return failure("The image must be sent as raw bytes.");
    auto const asset = VELLORA_TRY(run_document_task([&] { return add_document_asset_blocking(call.app(), path, extension, body->bytes); }));
    return asset.to_json();
}

static Answer import_document_asset(Call const& call) {
    auto const path = VELLORA_TRY(text(call, "path"));
    auto const source = VELLORA_TRY(text(call, "source"));
    auto const extension = VELLORA_TRY(text(call, "extension"));
    auto const asset = VELLORA_TRY(run_document_task([&] { return import_document_asset_blocking(call.app(), path, source, extension); }));
    return asset.to_json();
}

static Answer copy_document_asset(Call const& call) {
    auto const from_key = VELLORA_TRY(text(call, "fromKey"));
    auto const path = VELLORA_TRY(text(call, "path"));
    auto const name = VELLORA_TRY(text(call, "name"));
    auto const asset = VELLORA_TRY(run_document_task([&] { return copy_document_asset_blocking(call.app(), from_key, path, name); }));
    return asset.to_json();
}

static Answer clear_document_share(Call const& call) {
    auto const path = VELLORA_TRY(text(call, "path"));
    return nothing(run_document_task([&] { return clear_document_share_blocking(call.app(), path); }));
}

static Answer read_word_document(Call const& call) {
    auto const source = VELLORA_TRY(text(call, "source"));
    auto const path = VELLORA_TRY(text(call, "path"));
    auto const result = VELLORA_TRY(run_document_task([&] { return read_word_document_blocking(call.app(), source, path); }));
    return result.to_json();
}

// Pairs a command name with its handler. The handler gets the call after dispatch and gives the
// whole answer.
struct TaskCommand {
    std::string_view name;
    Answer (*run)(Call const&);
};

// Fourteen entries. Together with `document_key`, handled apart, they make the names that
// is_document_command accepts.
static constexpr TaskCommand task_commands[] = {
    { "open_document", open_document },
    { "peek_document", peek_document },
    { "peek_document_source", peek_document_source },
    { "search_documents", search_documents },
    { "save_document_draft", save_document_draft },
    { "pack_document", pack_document },
    { "pack_document_text", pack_document_text },
    { "close_document", close_document },
    { "flush_documents", flush_documents },
    { "add_document_asset", add_document_asset },
    { "import_document_asset", import_document_asset },
    { "copy_document_asset", copy_document_asset },
    { "clear_document_share", clear_document_share },
    { "read_word_document", read_word_document },
};

static TaskCommand const* find_task_command(std::string_view name) {
    // A linear scan that compares each entry's `name` through the projection; an unknown name
    // gives a null pointer.
    auto const found = std::ranges::find(task_commands, name, &TaskCommand::name);
    return found == std::end(task_commands) ? nullptr : found;
}

// Turns an Answer into exactly one response: the JSON text on success, the message on failure.
static void answer(Call& call, Answer result) {
    if (result)
        call.resolve_json_text(std::move(*result));
    else
        call.reject(std::move(result).error());
}

bool is_document_command(std::string_view name) {
    // `document_key` is not in the table, so it is tested first by name.
    return name == "document_key" || find_task_command(name);
}

void dispatch_document_command(Call& call) {
    // Answered on the calling thread with no pool task: it only hashes the path string and reads
    // no file.
    if (call.command() == "document_key") {
        auto const path = call.arguments().required<std::string>("path");
        if (!path)
            return call.reject(path.error());
        return call.resolve_json_text(json_string(cache::document_key(*path)));
    }
    auto const* command = find_task_command(call.command());
    if (!command)
        return call.reject("Command " + call.command() + " not found");
    // The call goes to the pool unread; whatever escapes the command there still answers it.
    call.app().run_task(std::move(call), [command](Call& call) {
        // The captured pointer refers into the static table, so it stays valid in the task.
        // Arguments are read inside command->run on the pool thread, not here.
        answer(call, run_document_task([&] { return command->run(call); }));
    });
}

// Only a tab or a byte from 32 to 126 is allowed. Control bytes, DEL and every byte of 128 or more
// make the whole header count as missing.
static bool is_header_byte(char c) {
    auto const byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 32 && byte <= 126);
}

Result<std::string> required_header(framework::Headers const& headers, std::string_view name) {
    auto const value = framework::find_header(headers, name);
    // A header that is present but holds a refused byte gets the same "missing" message. A raw "é"
    // is refused, while its percent-encoded form "%C3%A9" passes.
    if (!value || !std::ranges::all_of(*value, is_header_byte))
        return failure("The " + std::string(name) + " header is missing.");
    // Percent-decoding can yield bytes that are not UTF-8, for example "%FF". The lossy conversion
    // replaces each such sequence with U+FFFD instead of failing.
    return io::to_utf8_lossy(framework::percent_decode(*value));
}

}
