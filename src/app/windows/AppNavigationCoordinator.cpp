/*
 * Turns a request for a screenshot or for Settings into calls on the functions it was given, and
 * reads the asset id out of a deep link. Parsing is static and opens nothing: the caller passes
 * the id on to openScreenshot().
 */
#include "app/windows/AppNavigationCoordinator.h"

#include "logging/AppLogger.h"

#include <QUrlQuery>

namespace glimmerdeck::app {

const QString AppNavigationCoordinator::deepLinkScheme = QStringLiteral("com.qvx.glimmerdeck");

AppNavigationCoordinator::AppNavigationCoordinator(Dependencies dependencies) : m_dependencies(std::move(dependencies)) {}

void AppNavigationCoordinator::openScreenshot(const QString& assetId) {
    m_dependencies.showMainWindow();
    m_dependencies.appCommandRouter->publish(ui::MainWindowCommand::openScreenshot(assetId));
}

void AppNavigationCoordinator::openSettings() {
    if (!m_dependencies.isOnboardingCompleted()) {
        AppLogger::debug(QStringLiteral("Ignoring settings request until onboarding completes"),
                         AppLogger::Category::appLifecycle);
        return;
    }
    // The action is fetched anew for each request, as it may be installed later; while it is
    // empty, the application's own way is used.
    if (const std::function<void()> action = m_dependencies.openSettingsAction()) {
        action();
        return;
    }
    m_dependencies.showSettingsWindow();
}

std::optional<QString> AppNavigationCoordinator::screenshotID(const QUrl& url) {
    if (url.scheme().isEmpty() || url.scheme().toLower() != deepLinkScheme) return std::nullopt;
    QString route;
    if (!url.host().isEmpty()) {
        route = url.host().toLower();
    } else {
        const QStringList components = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!components.isEmpty()) route = components.first().toLower();
    }
    if (route != QStringLiteral("open")) return std::nullopt;

    // Items keep their encoded form until read, so an "&" or "=" inside a value stays in it.
    const QUrlQuery query(url.query(QUrl::FullyEncoded));
    for (const auto& [name, value] : query.queryItems(QUrl::FullyEncoded)) {
        if (QUrl::fromPercentEncoding(name.toUtf8()) != QStringLiteral("id")) continue;
        // The first "id" item decides, even when it is empty (or has no value) and a later one is not.
        const QString candidate = QUrl::fromPercentEncoding(value.toUtf8()).trimmed();
        // The limit counts UTF-8 bytes after decoding and trimming: 4096 bytes pass, 4097 do not,
        // and an "é" counts as two.
        if (candidate.isEmpty() || candidate.toUtf8().size() > maximumAssetIdBytes) return std::nullopt;
        return candidate;
    }
    return std::nullopt;
}

} // namespace glimmerdeck::app
