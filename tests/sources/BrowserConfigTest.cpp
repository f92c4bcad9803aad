#include "sources/BrowserConfig.h"

#include <gtest/gtest.h>

namespace glimmerdeck::sources {
namespace {

TEST(BrowserConfigTest, PageAddressTest) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"ftp://a.b", false},           // 9 characters
        {"https://abcdefg", false},      // no dot
        {"http://a.b.c", true},          // 12 characters
        {"http://a.bc", true},           // 11 characters: just over the limit
        {"http://a.b", false},           // 10 characters: not over it
        {"file:///tmp/a.png", true},
        {"HTTPS://example.com", false},  // the scheme is case-sensitive
        {"example.com/long/path", false},
        {"", false},
        {"javascript:a.b.c.d.e", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Browsers::isValidURL(QString::fromUtf8(c.text)), c.valid) << c.text;
}

TEST(BrowserConfigTest, BundleIdentifierOrNameChoosesTheRow) {
    struct Case {
        const char* bundle; // lower-cased, as the capture passes it
        const char* name;
        std::optional<QString> key;
    };
    const Case cases[] = {
        {"com.google.chrome.canary", "Chrome Canary", QStringLiteral("google chrome")}, // extends a fragment
        {"google-chrome", "Google Chrome", QStringLiteral("google chrome")},            // X11 class: by name
        {"firefox-esr", "Firefox ESR", QStringLiteral("firefox")},
        {"microsoft-edge", "Microsoft Edge", QStringLiteral("microsoft edge")},
        {"brave-browser", "Brave", QStringLiteral("brave")},
        {"", "Safari", QStringLiteral("safari")},
        {"com.operasoftware.opera", "Something Else", QStringLiteral("opera")}, // the bundle decides first
        {"torbrowser", "Tor Browser", std::nullopt},
        {"", "Terminal", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Browsers::browserKey(QString::fromUtf8(c.bundle), QString::fromUtf8(c.name)), c.key) << c.name;
    }
    EXPECT_EQ(Browsers::config(QStringLiteral("chrome"))->name, QStringLiteral("Google Chrome"));
    EXPECT_EQ(Browsers::config(QStringLiteral("edge"))->name, QStringLiteral("Microsoft Edge"));
    EXPECT_EQ(Browsers::config(QStringLiteral("tor")), std::nullopt);
    EXPECT_EQ(Browsers::configs().size(), 11u);
}

TEST(BrowserConfigTest, QueriesHaveSevenLinesAndEachRowItsReturnLines) {
    EXPECT_EQ(Browsers::config(QStringLiteral("safari"))->urlScript,
              QStringLiteral("tell application \"Safari\"\n    try\n        return URL of current tab of front window\n"
                             "    on error\n        return \"\"\n    end try\nend tell"));
    struct Case {
        const char* key;
        const QString& urlLine;
        const QString& titleLine;
    };
    const Case cases[] = {
        {"firefox", Browsers::currentTabURL, Browsers::windowName},
        {"opera", Browsers::activeTabURL, Browsers::windowName},
        {"arc", Browsers::activeTabURL, Browsers::activeTabTitle},
        {"vivaldi", Browsers::activeTabURL, Browsers::activeTabTitle},
    };
    for (const Case& c : cases) {
        const auto config = Browsers::config(QString::fromUtf8(c.key));
        ASSERT_TRUE(config) << c.key;
        EXPECT_EQ(config->urlScript, Browsers::script(config->name, c.urlLine)) << c.key;
        EXPECT_EQ(config->titleScript, Browsers::script(config->name, c.titleLine)) << c.key;
        EXPECT_EQ(Browsers::targetName(config->urlScript), config->name);
    }
    EXPECT_EQ(Browsers::targetName(QStringLiteral("return 1")), std::nullopt);
}

TEST(BrowserConfigTest, BrowserTestsAndKnownIdentifiers) {
    EXPECT_TRUE(Browsers::isBrowserApp(QStringLiteral("Tor Browser")));
    EXPECT_TRUE(Browsers::isBrowserApp(QStringLiteral("GNOME Web (WebKit)")));
    EXPECT_FALSE(Browsers::isBrowserApp(QStringLiteral("Terminal")));
    EXPECT_FALSE(Browsers::looksLikeBrowser(QStringLiteral("Tor Browser")));
    EXPECT_TRUE(Browsers::looksLikeBrowser(QStringLiteral("Google Chrome")));
    EXPECT_FALSE(Browsers::looksLikeBrowser(std::nullopt));
    EXPECT_EQ(Browsers::knownBundleIdentifier(QStringLiteral("Chrome")), QStringLiteral("com.google.Chrome"));
    EXPECT_EQ(Browsers::knownBundleIdentifier(QStringLiteral("chrome")), std::nullopt); // exact, case-sensitive
    EXPECT_EQ(Browsers::fallbackBrowserNames(),
              (QStringList{"Google Chrome", "Microsoft Edge", "Brave Browser", "Chrome"}));
}

TEST(BrowserConfigTest, CredentialsLeaveTheAddress) {
    struct Case {
        const char* address;
        const char* expected;
    };
    const Case cases[] = {
        {"https://user:secret@example.com/path?q=1", "https://example.com/path?q=1"},
        {"ftp://anonymous@files.example.org", "ftp://files.example.org"},
        {"https://u:p@host.example:8443#frag", "https://host.example:8443#frag"},
        {"https://example.com/people/@someone", "https://example.com/people/@someone"}, // an @ in the path stays
        {"https://example.com/?mail=a@b.c", "https://example.com/?mail=a@b.c"},
        {"file:///home/a@b/x.png", "file:///home/a@b/x.png"},
        {"not an address @ all", "not an address @ all"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Browsers::withoutUserInfo(QString::fromUtf8(c.address)), QString::fromUtf8(c.expected)) << c.address;
    }
}

} // namespace
} // namespace glimmerdeck::sources
