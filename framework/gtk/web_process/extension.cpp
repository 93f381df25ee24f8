// The page end of the command channel, loaded into each web process of the application. For every web
// page it asks the application for that view's channel socket, and it gives the top frame of the
// application's own documents one function, `__VELLORA_CHANNEL__(command, body, headers, callback)`,
// which the host's page script takes at document start (see command_channel.cpp). Frames of other
// origins and documents that are not the application's never get it.

#include "framework/channel_wire.h"
#include "framework/large_buffer.h"
#include "framework/window.h"

#include <webkit2/webkit-web-extension.h>

#include <gio/gunixfdlist.h>
#include <glib-unix.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace {

namespace channel = vellora::framework::channel;

constexpr char const* closed_message = "The command channel is closed.";

struct Page {
    guint64 id {};
    WebKitWebPage* web_page { nullptr };  // the page outlives this record (see on_page_created)
    vellora::UniqueFd socket;
    guint read_watch { 0 };
    guint write_watch { 0 };
    // No channel, and none asked for: calls fail until the next document asks for one.
    bool broken { false };
    // The channel broke and a new one was asked for in this document already.
    bool renewed { false };
    channel::SendQueue queue;  // waiting for the socket, or for room in it
    std::uint64_t next_call { 1 };
    std::unordered_map<std::uint64_t, JSCValue*> callbacks;  // one reference each

    ~Page() {
        if (read_watch)
            g_source_remove(read_watch);
        if (write_watch)
            g_source_remove(write_watch);
        for (auto const& [_, callback] : callbacks)
            g_object_unref(callback);
    }
};

std::unordered_map<guint64, std::unique_ptr<Page>> pages;

Page* page_of(gpointer data) {
    auto const found = pages.find(*static_cast<guint64*>(data));
    return found == pages.end() ? nullptr : found->second.get();
}

gpointer page_key(guint64 id) {
    return new guint64(id);
}

void forget_key(gpointer data) {
    delete static_cast<guint64*>(data);
}

void call_back(JSCValue* callback, bool ok, JSCValue* value) {
    GObject* result = G_OBJECT(jsc_value_function_call(callback, G_TYPE_BOOLEAN, ok, JSC_TYPE_VALUE, value, G_TYPE_NONE));
    if (result)
        g_object_unref(result);
    JSCContext* context = jsc_value_get_context(callback);
    if (JSCException* exception = jsc_context_get_exception(context)) {
        std::fprintf(stderr, "A command answer's callback failed: %s\n", jsc_exception_get_message(exception));
        jsc_context_clear_exception(context);
    }
}

void fail_all(Page& page, char const* message) {
    auto callbacks = std::move(page.callbacks);
    page.callbacks.clear();
    page.queue.clear();
    for (auto const& [_, callback] : callbacks) {
        JSCValue* text = jsc_value_new_string(jsc_value_get_context(callback), message);
        call_back(callback, false, text);
        g_object_unref(text);
        g_object_unref(callback);
    }
}

void connect(Page& page);

// The calls in flight fail. A new channel is asked for at once, once per document: a channel that breaks
// again in the same document waits for the next one, so a page cannot make the two ends loop.
void break_channel(Page& page, char const* why) {
    if (why)
        std::fprintf(stderr, "The command channel broke: %s\n", why);
    if (page.read_watch)
        g_source_remove(std::exchange(page.read_watch, 0));
    if (page.write_watch)
        g_source_remove(std::exchange(page.write_watch, 0));
    page.socket.reset();
    fail_all(page, closed_message);
    page.broken = true;
    if (!std::exchange(page.renewed, true))
        connect(page);
}

gboolean on_writable(gint, GIOCondition, gpointer data);

// Sends what waits, in order; what does not fit now waits for room.
void flush(Page& page) {
    if (!page.socket)
        return;  // not here yet
    auto const result = page.queue.flush(page.socket.get());
    if (result == channel::SendResult::WouldBlock) {
        if (!page.write_watch)
            page.write_watch = g_unix_fd_add_full(G_PRIORITY_DEFAULT, page.socket.get(), G_IO_OUT, on_writable, page_key(page.id), forget_key);
        return;
    }
    if (result == channel::SendResult::Failed)
        return break_channel(page, "send failed");
    if (page.write_watch)
        g_source_remove(std::exchange(page.write_watch, 0));
}

gboolean on_writable(gint, GIOCondition, gpointer data) {
    Page* page = page_of(data);
    if (!page)
        return G_SOURCE_REMOVE;
    page->write_watch = 0;  // flush adds a new watch when it still cannot send
    flush(*page);
    return G_SOURCE_REMOVE;
}

// The engine keeps the page's buffers in memory of its own (an outside buffer is refused), so bytes are
// copied once into a new Uint8Array. `fill` writes them.
template<typename Fill>
JSCValue* new_bytes(JSCContext* context, std::size_t size, Fill fill) {
    JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
    gsize length = 0;
    auto* data = static_cast<char*>(jsc_value_typed_array_get_data(array, &length));
    if (size > 0 && (!data || !fill(data))) {
        g_object_unref(array);
        return nullptr;
    }
    return array;
}

// Answers the call that `head` names with a value made by `make(context)`; a call of a document that is
// gone has no callback any more and is skipped.
template<typename Make>
void answer_call(Page& page, channel::AnswerView const& head, Make make) {
    auto const found = page.callbacks.find(head.id);
    if (found == page.callbacks.end())
        return;
    JSCValue* callback = found->second;
    page.callbacks.erase(found);
    JSCContext* context = jsc_value_get_context(callback);
    JSCValue* value = make(context);
    if (!value)
        value = jsc_value_new_string(context, "The answer could not be read.");
    call_back(callback, head.kind != channel::AnswerKind::Error, value);
    g_object_unref(value);
    g_object_unref(callback);
}

JSCValue* new_text(JSCContext* context, std::string_view text) {
    GBytes* bytes = g_bytes_new_static(text.data(), text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    return value;
}

bool deliver(Page& page, channel::Incoming const& incoming) {
    if (!incoming.file) {
        auto const answer = channel::decode_answer(incoming.bytes);
        if (!answer)
            return false;
        answer_call(page, *answer, [&](JSCContext* context) {
            if (answer->kind != channel::AnswerKind::Bytes)
                return new_text(context, answer->data);
            return new_bytes(context, answer->data.size(), [&](char* into) {
                std::memcpy(into, answer->data.data(), answer->data.size());
                return true;
            });
        });
        return true;
    }
    // A large answer: its head first, then the bytes straight from the file into the page's array.
    char head_bytes[channel::answer_head_size];
    if (!channel::read_file_at(incoming, 0, head_bytes, sizeof head_bytes))
        return false;
    auto const head = channel::decode_answer(std::string_view(head_bytes, sizeof head_bytes));
    if (!head)
        return false;
    auto const size = incoming.file_size - sizeof head_bytes;
    answer_call(page, *head, [&](JSCContext* context) -> JSCValue* {
        if (head->kind == channel::AnswerKind::Bytes)
            return new_bytes(context, size, [&](char* into) {
                vellora::framework::prefault(into, size);
                return channel::read_file_at(incoming, sizeof head_bytes, into, size);
            });
        auto const text = channel::read_file(incoming, sizeof head_bytes);
        return text ? new_text(context, *text) : nullptr;
    });
    return true;
}

gboolean on_readable(gint, GIOCondition condition, gpointer data) {
    Page* page = page_of(data);
    if (!page)
        return G_SOURCE_REMOVE;
    for (;;) {
        auto received = channel::receive(page->socket.get(), channel::answer_limit);
        if (std::holds_alternative<channel::WouldBlock>(received)) {
            if (condition & (G_IO_HUP | G_IO_ERR)) {
                page->read_watch = 0;
                break_channel(*page, nullptr);
                return G_SOURCE_REMOVE;
            }
            return G_SOURCE_CONTINUE;
        }
        if (!std::holds_alternative<channel::Incoming>(received)) {
            page->read_watch = 0;
            auto const* broken = std::get_if<channel::Broken>(&received);
            break_channel(*page, broken ? broken->reason.c_str() : nullptr);
            return G_SOURCE_REMOVE;
        }
        if (!deliver(*page, std::get<channel::Incoming>(received))) {
            page->read_watch = 0;
            break_channel(*page, "an answer is malformed");
            return G_SOURCE_REMOVE;
        }
        // The callback may have closed the channel (a failed send) or the page may be gone.
        page = page_of(data);
        if (!page || !page->socket)
            return G_SOURCE_REMOVE;
    }
}

void on_channel(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<guint64> key(static_cast<guint64*>(data));
    GError* error = nullptr;
    WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
    Page* page = page_of(key.get());
    if (!reply) {
        std::fprintf(stderr, "The command channel could not be opened: %s\n", error ? error->message : "no answer");
        g_clear_error(&error);
        if (page) {
            page->renewed = true;  // the next document asks again
            break_channel(*page, nullptr);
        }
        return;
    }
    GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
    int fd = fds && g_unix_fd_list_get_length(fds) == 1 ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
    g_object_unref(reply);
    if (!page) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    if (fd < 0) {
        page->renewed = true;
        return break_channel(*page, "the application sent no socket");
    }
    page->socket.reset(fd);
    page->broken = false;
    page->read_watch = g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable, page_key(page->id), forget_key);
    flush(*page);
}

std::string text_of(JSCValue* value) {
    char* text = jsc_value_to_string(value);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

JSCValue* thrown(JSCContext* context, char const* message) {
    jsc_context_throw(context, message);
    return jsc_value_new_undefined(context);
}

// __VELLORA_CHANNEL__(command, body, headers, callback): body is JSON text, bytes (a typed array or an
// ArrayBuffer) or nothing; callback(ok, answer) gets JSON text, a Uint8Array or the error message.
JSCValue* on_send(GPtrArray* arguments, gpointer data) {
    JSCContext* context = jsc_context_get_current();
    Page* page = page_of(data);
    if (!page)
        return thrown(context, closed_message);
    if (arguments->len != 4)
        return thrown(context, "The command call is malformed.");
    auto* command = static_cast<JSCValue*>(arguments->pdata[0]);
    auto* body = static_cast<JSCValue*>(arguments->pdata[1]);
    auto* headers = static_cast<JSCValue*>(arguments->pdata[2]);
    auto* callback = static_cast<JSCValue*>(arguments->pdata[3]);
    if (!jsc_value_is_string(command) || !jsc_value_is_function(callback))
        return thrown(context, "The command call is malformed.");
    if (page->broken)
        return thrown(context, closed_message);

    channel::HeaderList header_list;
    if (jsc_value_is_object(headers) && !jsc_value_is_array(headers)) {
        char** names = jsc_value_object_enumerate_properties(headers);
        for (char** name = names; name && *name; ++name) {
            JSCValue* value = jsc_value_object_get_property(headers, *name);
            header_list.emplace_back(*name, text_of(value));
            g_object_unref(value);
        }
        g_strfreev(names);
    }

    channel::BodyKind kind = channel::BodyKind::None;
    std::string_view bytes;
    GBytes* text = nullptr;
    if (jsc_value_is_typed_array(body)) {
        kind = channel::BodyKind::Bytes;
        gsize length = 0;
        auto const* data = static_cast<char const*>(jsc_value_typed_array_get_data(body, &length));
        bytes = std::string_view(data ? data : "", data ? jsc_value_typed_array_get_size(body) : 0);
    } else if (jsc_value_is_array_buffer(body)) {
        kind = channel::BodyKind::Bytes;
        gsize size = 0;
        auto const* data = static_cast<char const*>(jsc_value_array_buffer_get_data(body, &size));
        bytes = std::string_view(data ? data : "", data ? size : 0);
    } else if (jsc_value_is_string(body)) {
        kind = channel::BodyKind::Json;
        text = jsc_value_to_string_as_bytes(body);
        gsize size = 0;
        auto const* data = static_cast<char const*>(g_bytes_get_data(text, &size));
        bytes = std::string_view(data ? data : "", size);
    } else if (!jsc_value_is_undefined(body) && !jsc_value_is_null(body)) {
        return thrown(context, "The command call is malformed.");
    }

    auto const id = page->next_call++;
    auto const frame = channel::encode_call(id, text_of(command), header_list, kind, bytes.size());
    if (frame.prefix.size() + bytes.size() + frame.tail.size() > channel::call_limit) {
        if (text)
            g_bytes_unref(text);
        return thrown(context, "The command is too large to send.");
    }
    std::string_view const parts[] = { frame.prefix, bytes, frame.tail };
    auto record = channel::prepare(parts);
    if (text)
        g_bytes_unref(text);
    if (!record)
        return thrown(context, "The command could not be sent: out of memory for its body.");
    page->callbacks.emplace(id, JSC_VALUE(g_object_ref(callback)));
    page->queue.push(std::move(*record));
    flush(*page);
    return jsc_value_new_undefined(context);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* web_page, WebKitFrame* frame) {
    if (!webkit_frame_is_main_frame(frame))
        return;
    auto const found = pages.find(webkit_web_page_get_id(web_page));
    if (found == pages.end())
        return;
    Page& page = *found->second;
    // A new document: the calls of the one before are never answered to it, and a channel that broke
    // under the one before is asked for again.
    for (auto const& [_, callback] : page.callbacks)
        g_object_unref(callback);
    page.callbacks.clear();
    page.renewed = false;
    if (page.broken)
        connect(page);
    char const* uri = webkit_frame_get_uri(frame);
    if (!uri || !vellora::framework::is_app_url(uri))
        return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* send = jsc_value_new_function_variadic(context, nullptr, G_CALLBACK(on_send), page_key(page.id), forget_key, JSC_TYPE_VALUE);
    jsc_context_set_value(context, "__VELLORA_CHANNEL__", send);
    g_object_unref(send);
    g_object_unref(context);
}

// Asks the application for the page's channel socket; calls made meanwhile wait for it.
void connect(Page& page) {
    page.broken = false;
    webkit_web_page_send_message_to_view(page.web_page, webkit_user_message_new("vellora-channel", nullptr), nullptr, on_channel, page_key(page.id));
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* web_page) {
    auto const id = webkit_web_page_get_id(web_page);
    auto page = std::make_unique<Page>();
    page->id = id;
    page->web_page = web_page;
    auto& record = *page;
    pages[id] = std::move(page);
    g_object_weak_ref(G_OBJECT(web_page), [](gpointer data, GObject*) { pages.erase(GPOINTER_TO_SIZE(data)); }, GSIZE_TO_POINTER(id));
    connect(record);
}

}

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared), nullptr);
}
