#include "sources/LiveBrowserQueryRunner.h"

#include "platform/activewindow/ActiveWindowProvider.h"
#include "sources/BrowserConfig.h"

namespace glimmerdeck::sources {

namespace {

bool hasName(const platform::RunningApplication& app, const QString& name) {
    return app.localizedName && app.localizedName->compare(name, Qt::CaseInsensitive) == 0;
}

QString withoutBrowserSuffix(QString title, const QStringList& browserNames) {
    for (const QString& name : browserNames) {
        const QString suffix = QStringLiteral(" - ") + name;
        if (title.endsWith(suffix, Qt::CaseInsensitive)) return title.chopped(suffix.size());
    }
    return title;
}

} // namespace

LiveBrowserQueryRunner::LiveBrowserQueryRunner(std::shared_ptr<platform::ActiveWindowProvider> provider)
    : m_provider(std::move(provider)) {}

std::optional<QString> LiveBrowserQueryRunner::run(const QString& script) {
    const auto target = Browsers::targetName(script);
    if (!target) return std::nullopt;
    std::optional<platform::RunningApplication> window;
    if (auto front = m_provider->frontmostApplication(); front && hasName(*front, *target)) {
        window = std::move(front);
    } else {
        for (auto& app : m_provider->runningApplications()) {
            if (!hasName(app, *target)) continue;
            window = std::move(app);
            break;
        }
    }
    if (!window) return std::nullopt;
    QStringList suffixNames{*target};
    if (window->localizedName) suffixNames.append(*window->localizedName);
    const QString title = withoutBrowserSuffix(window->windowTitle, suffixNames);
    const bool asksForAddress = script.contains(Browsers::activeTabURL) || script.contains(Browsers::currentTabURL);
    if (asksForAddress && !Browsers::isValidURL(title)) return std::nullopt;
    return title;
}

} // namespace glimmerdeck::sources
