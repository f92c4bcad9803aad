#include "sources/BrowserConfig.h"

#include "library/CharacterCount.h"

#include <QRegularExpression>

#include <algorithm>

namespace glimmerdeck::sources::Browsers {

namespace {

bool containsAny(const QString& lowerText, std::initializer_list<const char*> fragments) {
    return std::any_of(fragments.begin(), fragments.end(),
                       [&](const char* fragment) { return lowerText.contains(QLatin1String(fragment)); });
}

BrowserConfig row(const char* name, const QString& urlLine, const QString& titleLine) {
    const QString n = QString::fromUtf8(name);
    return BrowserConfig{n, script(n, urlLine), script(n, titleLine)};
}

} // namespace

QString script(const QString& name, const QString& returnLine) {
    return QStringLiteral("tell application \"%1\"\n    try\n        %2\n    on error\n        return \"\"\n    end try\nend tell")
        .arg(name, returnLine);
}

std::optional<QString> targetName(const QString& script) {
    static const QRegularExpression expression(QStringLiteral("tell application \"([^\"]+)\""));
    const QRegularExpressionMatch match = expression.match(script);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1);
}

const std::vector<std::pair<QString, BrowserConfig>>& configs() {
    static const std::vector<std::pair<QString, BrowserConfig>> table = {
        {QStringLiteral("safari"), row("Safari", currentTabURL, windowName)},
        {QStringLiteral("google chrome"), row("Google Chrome", activeTabURL, activeTabTitle)},
        {QStringLiteral("chrome"), row("Google Chrome", activeTabURL, activeTabTitle)},
        {QStringLiteral("firefox"), row("Firefox", currentTabURL, windowName)},
        {QStringLiteral("microsoft edge"), row("Microsoft Edge", activeTabURL, activeTabTitle)},
        {QStringLiteral("edge"), row("Microsoft Edge", activeTabURL, activeTabTitle)},
        {QStringLiteral("arc"), row("Arc", activeTabURL, activeTabTitle)},
        {QStringLiteral("brave browser"), row("Brave Browser", activeTabURL, activeTabTitle)},
        {QStringLiteral("brave"), row("Brave Browser", activeTabURL, activeTabTitle)},
        {QStringLiteral("opera"), row("Opera", activeTabURL, windowName)},
        {QStringLiteral("vivaldi"), row("Vivaldi", activeTabURL, activeTabTitle)},
    };
    return table;
}

std::optional<BrowserConfig> config(const QString& key) {
    for (const auto& [rowKey, config] : configs()) {
        if (rowKey == key) return config;
    }
    return std::nullopt;
}

std::optional<QString> browserKey(const QString& lowerBundleIdentifier, const QString& applicationName) {
    static const std::pair<const char*, const char*> bundleFragments[] = {
        {"com.apple.safari", "safari"},           {"com.google.chrome", "google chrome"},
        {"org.mozilla.firefox", "firefox"},       {"com.microsoft.edgemac", "microsoft edge"},
        {"company.thebrowser.browser", "arc"},    {"com.brave.browser", "brave browser"},
        {"com.operasoftware.opera", "opera"},     {"com.vivaldi.vivaldi", "vivaldi"},
    };
    for (const auto& [fragment, key] : bundleFragments) {
        if (lowerBundleIdentifier.contains(QLatin1String(fragment))) return QString::fromUtf8(key);
    }
    const QString lowerName = applicationName.toLower();
    for (const auto& [key, config] : configs()) {
        if (lowerName.contains(key)) return key;
    }
    return std::nullopt;
}

bool isBrowserApp(const QString& applicationName) {
    return containsAny(applicationName.toLower(),
                       {"safari", "chrome", "firefox", "edge", "arc", "brave", "opera", "vivaldi", "tor", "webkit", "browser"});
}

bool looksLikeBrowser(const std::optional<QString>& applicationName) {
    return applicationName &&
           containsAny(applicationName->toLower(), {"safari", "chrome", "firefox", "edge", "arc", "brave", "opera", "vivaldi"});
}

bool isValidURL(const QString& text) {
    const bool knownScheme = text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://")) ||
                             text.startsWith(QLatin1String("file://")) || text.startsWith(QLatin1String("ftp://"));
    return knownScheme && text.contains(QLatin1Char('.')) && !text.startsWith(QLatin1Char('.')) &&
           library::characterCount(text) > 10;
}

std::optional<QString> knownBundleIdentifier(const QString& applicationName) {
    static const std::pair<const char*, const char*> known[] = {
        {"Safari", "com.apple.Safari"},
        {"Google Chrome", "com.google.Chrome"},
        {"Chrome", "com.google.Chrome"},
        {"Firefox", "org.mozilla.firefox"},
        {"Microsoft Edge", "com.microsoft.edgemac"},
        {"Edge", "com.microsoft.edgemac"},
        {"Arc", "company.thebrowser.Browser"},
        {"Brave Browser", "com.brave.Browser"},
        {"Brave", "com.brave.Browser"},
        {"Opera", "com.operasoftware.Opera"},
        {"Vivaldi", "com.vivaldi.Vivaldi"},
    };
    for (const auto& [name, identifier] : known) {
        if (applicationName == QLatin1String(name)) return QString::fromUtf8(identifier);
    }
    return std::nullopt;
}

const QStringList& fallbackBrowserNames() {
    static const QStringList names = {QStringLiteral("Google Chrome"), QStringLiteral("Microsoft Edge"),
                                      QStringLiteral("Brave Browser"), QStringLiteral("Chrome")};
    return names;
}

QString withoutUserInfo(const QString& address) {
    const qsizetype schemeEnd = address.indexOf(QLatin1String("://"));
    if (schemeEnd < 0) return address;
    const qsizetype authorityStart = schemeEnd + 3;
    qsizetype authorityEnd = address.size();
    for (const QChar end : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = address.indexOf(end, authorityStart);
        if (at >= 0) authorityEnd = std::min(authorityEnd, at);
    }
    const qsizetype userInfoEnd = address.lastIndexOf(QLatin1Char('@'), authorityEnd - 1);
    if (userInfoEnd < authorityStart) return address;
    return address.left(authorityStart) + address.mid(userInfoEnd + 1);
}

} // namespace glimmerdeck::sources::Browsers
