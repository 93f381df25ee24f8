#pragma once

// The command channel between a page and the native side: what a call carries, how it is answered, and
// how its arguments are read. Window-free; the backend fills these in from the platform's request.

#include "framework/one_shot.h"
#include "framework/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vellora::framework {

using Json = nlohmann::json;

// Request or response headers in the order received. Names compare without regard to letter case.
using Headers = std::vector<std::pair<std::string, std::string>>;

std::optional<std::string_view> find_header(Headers const& headers, std::string_view name);

// A body sent (or answered) as raw bytes rather than as JSON.
struct RawBytes {
    std::string bytes;
};

// What a call carries: a JSON value (the arguments object), or raw bytes.
using Body = std::variant<Json, RawBytes>;

// Where the calling page comes from, as the backend learnt it from the request (never from the body).
enum class Origin { App, Other };

// The caller of a command: its window (and web view) label and its page's origin.
struct Caller {
    std::string window_label {};
    Origin origin { Origin::Other };
};

// A JSON answer already written as compact text, sent as it is: records whose member order is fixed
// (`Json` keeps its members sorted by key).
struct JsonText {
    std::string text;
};

// The answer of a call: a JSON value, JSON text, or raw bytes (a command that answers a file's content);
// an error is one message text.
using Payload = std::variant<Json, RawBytes, JsonText>;
using Answer = Result<Payload>;

// The one-shot answer of one call (see OneShot): any thread may answer, the answer reaches the page
// through the main thread, only the first answer counts, and a responder dropped without an answer
// rejects the call.
class Responder {
public:
    Responder() = default;
    Responder(MainQueue& queue, OneShot<Answer>::Sink sink)
        : m_answer(queue, std::move(sink), [] { return Answer(std::unexpected(std::string("The command ended without an answer."))); }) { }

    void answer(Answer answer) { m_answer.give(std::move(answer)); }
    void resolve(Json value) { answer(Payload(std::move(value))); }
    void resolve_bytes(std::string bytes) { answer(Payload(RawBytes { std::move(bytes) })); }
    void resolve_json_text(std::string text) { answer(Payload(JsonText { std::move(text) })); }
    void reject(std::string message) { answer(std::unexpected(std::move(message))); }
    bool answered() const { return m_answer.given(); }

private:
    OneShot<Answer> m_answer;
};

// The framework's invalid-argument message: it names the key and the command and gives the reason.
std::string invalid_argument_message(std::string_view command, std::string_view key, std::string_view reason);

// The JSON type of a value as the invalid-argument message names it ("a string", "null", …).
std::string_view json_type_name(Json const& value);

// Reads a command's arguments by key, converting each strictly to the parameter's type: no text "true"
// for a boolean, no number for a text. The first argument that cannot be read gives the
// invalid-argument message; a raw-bytes body where keys are read is such an error too.
class Arguments {
public:
    Arguments(std::string_view command, Body const& body)
        : m_command(command)
        , m_body(body) { }

    // A required argument. Missing is an error, and so is null for every type but `Json`.
    template<typename T>
    Result<T> required(std::string_view key) const {
        auto const* value = VELLORA_TRY(lookup(key));
        if (!value)
            return failure(invalid_argument_message(m_command, key, missing_reason(key)));
        return convert<T>(key, *value);
    }

    // An optional argument: missing or null reads as none.
    template<typename T>
    Result<std::optional<T>> optional(std::string_view key) const {
        auto const* value = VELLORA_TRY(lookup(key));
        if (!value || value->is_null())
            return std::optional<T> {};
        return std::optional<T>(VELLORA_TRY(convert<T>(key, *value)));
    }

    // A required argument read by `parse` (Json const& -> Result<T>); its message follows the reason.
    template<typename Parse>
    auto parsed(std::string_view key, Parse&& parse) const -> decltype(parse(std::declval<Json const&>())) {
        auto const* value = VELLORA_TRY(lookup(key));
        if (!value)
            return failure(invalid_argument_message(m_command, key, missing_reason(key)));
        auto result = parse(*value);
        if (!result)
            return failure(invalid_argument_message(m_command, key, result.error()));
        return result;
    }

    std::string_view command() const { return m_command; }

private:
    // The value under `key`, or null when it is absent; an error when the body is not a JSON object.
    Result<Json const*> lookup(std::string_view key) const;
    static std::string missing_reason(std::string_view key);

    template<typename T>
    Result<T> convert(std::string_view key, Json const& value) const;

    std::string_view m_command;
    Body const& m_body;
};

template<>
Result<std::string> Arguments::convert<std::string>(std::string_view, Json const&) const;
template<>
Result<bool> Arguments::convert<bool>(std::string_view, Json const&) const;
template<>
Result<std::int64_t> Arguments::convert<std::int64_t>(std::string_view, Json const&) const;
template<>
Result<std::uint64_t> Arguments::convert<std::uint64_t>(std::string_view, Json const&) const;
template<>
Result<double> Arguments::convert<double>(std::string_view, Json const&) const;
template<>
Result<std::vector<std::string>> Arguments::convert<std::vector<std::string>>(std::string_view, Json const&) const;
template<>
Result<Json> Arguments::convert<Json>(std::string_view, Json const&) const;

}
