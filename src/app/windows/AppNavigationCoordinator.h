#pragma once

#include "assistant/ScreenshotOpening.h"
#include "ui/models/AppCommandRouter.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace glimmerdeck::app {

// Brings requests from outside the main window's view tree (deep links, the assistant's open tool,
// the status menu) to the main window and the Settings window. Main thread.
class AppNavigationCoordinator final : public assistant::ScreenshotOpening {
public:
    struct Dependencies {
        ui::AppCommandRouter* appCommandRouter = nullptr;        // outlives the coordinator
        std::function<bool()> isOnboardingCompleted;
        std::function<void()> showMainWindow;                // opens the main window when none exists
        // The open-settings action the main window registered, if any.
        std::function<std::function<void()>()> openSettingsAction;
        std::function<void()> showSettingsWindow;            // the application's own way to show Settings
    };

    // The scheme of deep links, compared in lower case.
    static const QString deepLinkScheme;
    // An id longer than this, in UTF-8 bytes, is no asset id: such links are unsupported.
    static constexpr qsizetype maximumAssetIdBytes = 4096;

    explicit AppNavigationCoordinator(Dependencies dependencies);

    // Brings the main window forward, then publishes `openScreenshot` for the id.
    void openScreenshot(const QString& assetId) override;
    // Opens Settings only once onboarding has completed.
    void openSettings();
    // The asset id of a deep link ("<scheme>://open?id=…" or "<scheme>:open?id=…"); none for any other URL.
    static std::optional<QString> screenshotID(const QUrl& url);

private:
    Dependencies m_dependencies;
};

} // namespace glimmerdeck::app
