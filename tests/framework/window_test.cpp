#include "framework/app.h"
#include "framework/uri_scheme.h"
#include "framework/window.h"

#include <gtest/gtest.h>

using namespace vellora::framework;

TEST(Navigation, WindowsStayOnTheApplicationsPages) {
    struct Case {
        NavigationKind kind;
        char const* uri;
        bool user;
        NavigationDecision expected;
    };
    using enum NavigationDecision;
    // Main-frame loads are allowed only for the app origin, about:srcdoc and blobs of that origin.
    // Web, mail and phone links open externally only when the user started them, with the scheme
    // matched in any case. file, javascript and the vellora scheme are ignored even then. A new
    // window to an app page is ignored.
    Case const cases[] = {
        { NavigationKind::MainFrame, "vellora-app://localhost/index.html", false, Allow },
        { NavigationKind::MainFrame, "vellora-app://localhost", false, Allow },
        { NavigationKind::MainFrame, "vellora-app://localhost.example.com/", false, Ignore },
        { NavigationKind::MainFrame, "https://example.com/", true, OpenExternally },
        { NavigationKind::MainFrame, "HTTPS://example.com/", true, OpenExternally },
        { NavigationKind::MainFrame, "https://example.com/", false, Ignore },
        { NavigationKind::MainFrame, "mailto:a@example.com", true, OpenExternally },
        { NavigationKind::MainFrame, "tel:123", true, OpenExternally },
        { NavigationKind::MainFrame, "file:///etc/passwd", true, Ignore },
        { NavigationKind::MainFrame, "javascript:alert(1)", true, Ignore },
        { NavigationKind::MainFrame, "vellora://open", true, Ignore },
        { NavigationKind::MainFrame, "about:srcdoc", false, Allow },
        { NavigationKind::MainFrame, "blob:vellora-app://localhost/1234", false, Allow },
        { NavigationKind::NewWindow, "https://example.com/", true, OpenExternally },
        { NavigationKind::NewWindow, "vellora-app://localhost/index.html", true, Ignore },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.uri);
        EXPECT_EQ(decide_navigation(test.kind, test.uri, test.user), test.expected);
    }
}

TEST(CallOrigin, TheApplicationOnlyWhileTheViewShowsItsPage) {
    struct Case {
        char const* view;
        Origin expected;
    };
    // Only a view that shows the app origin makes its calls count as App. Any other host or
    // scheme, or an empty URL, is Other.
    Case const cases[] = {
        { "vellora-app://localhost/index.html", Origin::App },
        { "vellora-app://localhost", Origin::App },
        { "vellora-app://localhost.example.com/index.html", Origin::Other },
        { "vellora-app://other/index.html", Origin::Other },
        { "https://example.com/", Origin::Other },
        { "", Origin::Other },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.view);
        EXPECT_EQ(call_origin(test.view), test.expected);
    }
}

TEST(CommandContentType, OnlyJsonAndRawBytes) {
    // JSON, with or without parameters, and octet-stream are accepted. Plain text, form bodies and
    // an empty type are refused.
    std::pair<char const*, bool> const cases[] = {
        { "application/json", true }, { "application/json; charset=utf-8", true }, { "application/octet-stream", true },
        { "text/plain;charset=UTF-8", false }, { "application/x-www-form-urlencoded", false }, { "multipart/form-data; boundary=x", false }, { "", false },
    };
    for (auto const& [type, accepted] : cases) {
        SCOPED_TRACE(type);
        EXPECT_EQ(is_command_content_type(type), accepted);
    }
}

TEST(PercentDecode, DecodesEscapesAndKeepsStrayPercentSigns) {
    EXPECT_EQ(percent_decode("plugin%3Afs%7Cread_dir"), "plugin:fs|read_dir");
    // Hex digits match in either letter case.
    EXPECT_EQ(percent_decode("/0123%2Fabc%2f"), "/0123/abc/");
    EXPECT_EQ(percent_decode("100%"), "100%");
    // An escape that is incomplete or not hex is kept as written.
    EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
    // Decoded bytes are not checked as UTF-8; here they give two bytes.
    EXPECT_EQ(percent_decode("%C3%BC"), "\xC3\xBC");
}

TEST(PageUrl, ServesThePageFromTheApplicationsOrigin) {
    EXPECT_EQ(page_url({ .label = "main", .page = "index.html" }), "vellora-app://localhost/index.html");
    // A leading slash on the page is not doubled in the URL.
    EXPECT_EQ(page_url({ .label = "pdf-export", .page = "/src/pdf-export/index.html" }), "vellora-app://localhost/src/pdf-export/index.html");
}
