/*
 * Unit tests for reading command arguments, finding headers, the main-thread queue and the
 * one-time responder. Arguments are checked strictly against the requested C++ type, and each
 * failure message names the key, the command and the reason in one sentence. MainQueue and
 * Responder are tested together: an answer given off the main thread reaches the recorder only
 * when the queue is drained.
 */
#include "framework/ipc.h"
#include "framework/main_queue.h"
#include "framework/one_shot.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vellora::framework;

namespace {

struct ArgumentCase {
    char const* what;
    Body body;
    char const* expected;  // the value read, or the message
};

}

TEST(Arguments, ReadsEachTypeStrictlyAndNamesKeyCommandAndReason) {
    auto const json = [](char const* text) { return Body(Json::parse(text)); };
    // Every case reads the same key of the same command, so only the body varies. Raw bytes and an
    // array fail with a message about the body's shape.
    ArgumentCase const cases[] = {
        { "text", json(R"({"path":"/a"})"), "/a" },
        { "missing key", json(R"({})"), "Invalid argument `path` of command `open_document`: the command is missing the required key `path`." },
        { "null for text", json(R"({"path":null})"), "Invalid argument `path` of command `open_document`: expected a string, got null." },
        { "number for text", json(R"({"path":7})"), "Invalid argument `path` of command `open_document`: expected a string, got an integer." },
        { "raw bytes", Body(RawBytes { "abc" }), "Invalid argument `path` of command `open_document`: the arguments were sent as raw bytes, not as a JSON object." },
        { "array body", json(R"(["/a"])"), "Invalid argument `path` of command `open_document`: the arguments are an array, not a JSON object." },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.what);
        auto const read = Arguments("open_document", test.body).required<std::string>("path");
        // A success is compared by its value and a failure by its message, so one expected column
        // serves both.
        EXPECT_EQ(read ? *read : read.error(), test.expected);
    }
}

TEST(Arguments, ConvertsNumbersBooleansAndListsWithoutCoercion) {
    // big is 2^64 - 1, which only std::uint64_t can hold.
    Body const body = Json::parse(R"({"enabled":"true","flag":true,"count":-3,"big":18446744073709551615,"ratio":0.5,"names":["a",1],"tags":["a","b"]})");
    Arguments const arguments("set_export_menu_enabled", body);
    // There is no coercion: the string "true" is not a boolean.
    EXPECT_EQ(arguments.required<bool>("enabled").error(), "Invalid argument `enabled` of command `set_export_menu_enabled`: expected a boolean, got a string.");
    EXPECT_EQ(arguments.required<bool>("flag").value(), true);
    EXPECT_EQ(arguments.required<std::int64_t>("count").value(), -3);
    // -3 fits a signed read but not an unsigned one, and big is the reverse. 0.5 is refused as an
    // integer, yet an integer may be read as a double.
    EXPECT_FALSE(arguments.required<std::uint64_t>("count"));
    EXPECT_FALSE(arguments.required<std::int64_t>("big"));
    EXPECT_EQ(arguments.required<std::uint64_t>("big").value(), 18446744073709551615ull);
    EXPECT_FALSE(arguments.required<std::int64_t>("ratio"));
    EXPECT_EQ(arguments.required<double>("count").value(), -3.0);
    // A list read checks each element and names the type of the first wrong element.
    EXPECT_EQ(arguments.required<std::vector<std::string>>("names").error(),
        "Invalid argument `names` of command `set_export_menu_enabled`: expected an array of strings, got an element that is an integer.");
    EXPECT_EQ(arguments.required<std::vector<std::string>>("tags").value(), (std::vector<std::string> { "a", "b" }));
}

TEST(Arguments, OptionalReadsAbsentAndNullAsNoneButStillChecksTheType) {
    Body const body = Json::parse(R"({"error":null,"given":"boom","wrong":1})");
    Arguments const arguments("pdf_export_document_rendered", body);
    // An absent key and an explicit null both give an empty optional.
    EXPECT_EQ(arguments.optional<std::string>("absent").value(), std::nullopt);
    EXPECT_EQ(arguments.optional<std::string>("error").value(), std::nullopt);
    EXPECT_EQ(arguments.optional<std::string>("given").value(), "boom");
    // A present value of the wrong type is still an error, even for an optional read.
    EXPECT_FALSE(arguments.optional<std::string>("wrong"));
    // A required read as Json takes null as an ordinary value.
    EXPECT_TRUE(arguments.required<Json>("error").value().is_null());
}

TEST(Arguments, ParsedArgumentsCarryTheParsersMessage) {
    Body const body = Json::parse(R"({"share":{"docId":1}})");
    auto const parse = [](Json const& value) -> vellora::Result<int> {
        if (!value.contains("url"))
            return vellora::failure("missing field `url`");
        return 1;
    };
    // The parser's message follows the colon as it stands, with no full stop added.
    EXPECT_EQ(Arguments("save_document_draft", body).parsed("share", parse).error(), "Invalid argument `share` of command `save_document_draft`: missing field `url`");
    // A missing key gives the standard message, not the parser's.
    EXPECT_EQ(Arguments("save_document_draft", body).parsed("none", parse).error(),
        "Invalid argument `none` of command `save_document_draft`: the command is missing the required key `none`.");
}

TEST(Headers, FindIgnoresLetterCase) {
    // Lookup ignores the letter case of both the stored name and the requested one. An absent
    // header gives nullopt.
    Headers const headers { { "Content-Type", "application/json" }, { "vellor-document", "%2Fa" } };
    EXPECT_EQ(find_header(headers, "content-type"), "application/json");
    EXPECT_EQ(find_header(headers, "VELLOR-DOCUMENT"), "%2Fa");
    EXPECT_EQ(find_header(headers, "vellor-extension"), std::nullopt);
}

TEST(MainQueue, CoalescesPostsIntoOneWakeUpPerDrain) {
    int wakes = 0;
    // The callback counts how often the queue asks its owner to drain it.
    MainQueue queue([&] { ++wakes; });
    std::vector<int> order;
    for (int i = 0; i < 3; ++i)
        queue.post([&order, i] { order.push_back(i); });
    // Only the first post into an empty queue wakes the owner. Later posts wait for the same
    // drain.
    EXPECT_EQ(wakes, 1);
    // A task posted during a drain runs in that same drain, after the tasks already queued, and
    // asks for no new wake.
    queue.post([&] { queue.post([&] { order.push_back(9); }); });
    EXPECT_EQ(wakes, 1);
    queue.drain();
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2, 9 }));
    // Once the queue is drained, the next post wakes again, so there are two wakes in all.
    queue.post([] {});
    EXPECT_EQ(wakes, 2);
}

TEST(Responder, AnswersOnceOnTheMainThreadAndRejectsWhenDropped) {
    MainQueue queue([] {});
    std::vector<std::string> answers;
    // Records each answer as its JSON text, or as "error: " followed by the message.
    auto const record = [&](Answer answer) { answers.push_back(answer ? std::get<Json>(*answer).dump() : "error: " + answer.error()); };

    Responder inline_responder(queue, record);
    // On the main thread the answer goes straight to the callback, and the second resolve is
    // ignored.
    inline_responder.resolve(1);
    inline_responder.resolve(2);
    EXPECT_EQ(answers, (std::vector<std::string> { "1" }));  // on the main thread: at once, once

    Responder from_worker(queue, record);
    // The thread is joined before the check, so the resolve has returned, yet its answer still
    // waits in the queue.
    std::thread([&] { from_worker.resolve("late"); }).join();
    EXPECT_EQ(answers.size(), 1u);  // not before the main thread drains
    queue.drain();
    EXPECT_EQ(answers.back(), "\"late\"");

    { Responder dropped(queue, record); }
    // A Responder destroyed without answering rejects with a fixed message.
    EXPECT_EQ(answers.back(), "error: The command ended without an answer.");

    Responder moved_over(queue, record);
    // Assigning over a Responder that has not answered rejects it. The moved-from temporary adds
    // no answer, so the count goes from three to four.
    moved_over = Responder(queue, record);
    EXPECT_EQ(answers.size(), 4u);  // the one overwritten was rejected
}
