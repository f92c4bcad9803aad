#include "app/lifecycle/OpenURLHandling.h"

#include "app/windows/AppNavigationCoordinator.h"
#include "logging/AppLogger.h"
#include "logging/LogPrivacyRedactor.h"

namespace glimmerdeck::app {

void handleOpenURL(AppNavigationCoordinator& navigation, const QUrl& url) {
    if (const std::optional<QString> id = AppNavigationCoordinator::screenshotID(url)) {
        navigation.openScreenshot(*id);
        return;
    }
    AppLogger::warning(QStringLiteral("Ignoring unsupported open URL: ") +
                           LogPrivacyRedactor::stableToken(url.toString(QUrl::FullyEncoded), QStringLiteral("url")),
                       AppLogger::Category::appLifecycle);
}

} // namespace glimmerdeck::app
