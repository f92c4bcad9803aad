#include "ui/MainWindowSceneModel.h"

#include "logging/AppLogger.h"
#include "sources/LibrarySession.h"
#include "sources/PhotoLibraryViewModeling.h"
#include "sources/ScreenshotLibrary.h"

namespace glimmerdeck::ui {

MainWindowSceneModel::AssetsObservation MainWindowSceneModel::assetsObservation(sources::ScreenshotLibrary& library) {
    return [&library](QObject* context, std::function<void()> onChange) {
        QObject::connect(&library, &sources::ScreenshotLibrary::assetsChanged, context, std::move(onChange));
    };
}

void MainWindowSceneModel::startSidebarObservation() {
    // A burst of changes costs one reaction, run on a later turn with the list current then; the
    // queued call is dropped with the model.
    m_dependencies.observeAssets(this, [this] {
        if (m_isAssetsReactionScheduled) return;
        m_isAssetsReactionScheduled = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_isAssetsReactionScheduled = false;
                libraryAssetsDidChange();
            },
            Qt::QueuedConnection);
    });
}

void MainWindowSceneModel::libraryAssetsDidChange() {
    const library::ScreenshotSourceSet assets = m_session.photoLibraryViewModel().assets();
    AppLogger::debug(QStringLiteral("Assets changed (%1 assets) - triggering handleAssetsChange").arg(assets.size()),
                     LoggingConfig::Category::appLifecycle);
    handleAssetsChange(assets);
}

} // namespace glimmerdeck::ui
