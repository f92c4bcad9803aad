#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace glimmerdeck::sources {

// One supported browser: the application name its queries address, and its two query texts.
struct BrowserConfig {
    QString name;
    QString urlScript;
    QString titleScript;

    bool operator==(const BrowserConfig&) const = default;
};

// The browser table and the tests around it.
namespace Browsers {

// The four return lines a query is built from.
inline const QString activeTabURL = QStringLiteral("return URL of active tab of front window");
inline const QString currentTabURL = QStringLiteral("return URL of current tab of front window");
inline const QString activeTabTitle = QStringLiteral("return title of active tab of front window");
inline const QString windowName = QStringLiteral("return name of front window");

// The seven-line query asking application `name` for `returnLine`, with an empty answer on error.
QString script(const QString& name, const QString& returnLine);

// The application name a query addresses: the first `tell application "<name>"` of its text.
std::optional<QString> targetName(const QString& script);

// The eleven rows, keyed by the lower-case browser key, in table order.
const std::vector<std::pair<QString, BrowserConfig>>& configs();
std::optional<BrowserConfig> config(const QString& key);

// The browser key whose bundle-identifier fragment the lower-cased identifier contains, else the
// first key the lower-cased application name contains.
std::optional<QString> browserKey(const QString& lowerBundleIdentifier, const QString& applicationName);

// The lower-cased name contains one of the eleven browser-name fragments.
bool isBrowserApp(const QString& applicationName);
// The narrower test of the capture summary (eight fragments); false without a name.
bool looksLikeBrowser(const std::optional<QString>& applicationName);
// Non-empty, one of the four schemes, a ".", not starting with ".", more than 10 characters.
bool isValidURL(const QString& text);
// Exact, case-sensitive: the bundle identifier known for a browser's application name.
std::optional<QString> knownBundleIdentifier(const QString& applicationName);
// The browsers the address fallback tries for a Chromium-family browser, in order.
const QStringList& fallbackBrowserNames();

// The address without its user name and password ("https://u:p@host/" -> "https://host/"); any
// other text unchanged. Credentials typed into an address must not reach the context store.
QString withoutUserInfo(const QString& address);

} // namespace Browsers
} // namespace glimmerdeck::sources
