/*
 * Sorts an incoming URL by trying the app's own screenshot links first and then the telephone
 * schemes, and logs a warning for the rest. The first match ends the handling.
 */
#include "app/lifecycle/OpenURLHandling.h"

#include "app/windows/AppNavigationCoordinator.h"
#include "logging/AppLogger.h"
#include "logging/LogPrivacyRedactor.h"

#include <QDesktopServices>

namespace glimmerdeck::app {

void handleOpenURL(AppNavigationCoordinator& navigation, const QUrl& url, const OpenURLRoutes& routes) {
    if (const std::optional<QString> id = AppNavigationCoordinator::screenshotID(url)) {
        navigation.openScreenshot(*id);
        return;
    }
    // Computed after the deep-link branch, as only the log lines below use it.
    const QString token = LogPrivacyRedactor::stableToken(url.toString(QUrl::FullyEncoded), QStringLiteral("url"));
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("tel") || scheme == QStringLiteral("sms")) {
        // Empty functions are tested before use because calling an empty std::function throws. A
        // "tel:" address the panel declines falls through to the desktop, while "sms:" goes there
        // straight away.
        if (scheme == QStringLiteral("tel") && routes.offerToDetail && routes.offerToDetail(url)) {
            AppLogger::info(QStringLiteral("Offering the open URL to the detail panel: ") + token,
                            AppLogger::Category::appLifecycle);
            return;
        }
        AppLogger::info(QStringLiteral("Passing the open URL to the desktop: ") + token, AppLogger::Category::appLifecycle);
        if (routes.openThroughDesktop) routes.openThroughDesktop(url);
        else QDesktopServices::openUrl(url);
        return;
    }
    AppLogger::warning(QStringLiteral("Ignoring unsupported open URL: ") + token, AppLogger::Category::appLifecycle);
}

} // namespace glimmerdeck::app
