/*
 * Runs one cancellable coroutine per request, which passes the new hidden value to the
 * controller's setHidden and then hands the outcome to finish(). m_running holds the handle of the
 * latest request for a screenshot id, and finish() drops it before it logs a failure or calls the
 * callback. The coroutine reaches the object only through a weak pointer to m_self, so a running
 * store does not keep the object alive.
 */
#include "ui/gallery/ScreenshotHiddenStatusToggle.h"

#include "core/GlimmerdeckError.h"
#include "ui/models/SceneLog.h"

#include <exception>

namespace glimmerdeck::ui {

namespace {

QString hiddenStatusToggleFlag(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

ScreenshotHiddenStatusToggle::ScreenshotHiddenStatusToggle(HiddenAssetController controller,
                                                           HiddenStatusChange onHiddenStatusChange)
    : m_controller(std::move(controller)), m_onHiddenStatusChange(std::move(onHiddenStatusChange)),
      m_self(std::make_shared<ScreenshotHiddenStatusToggle*>(this)) {}

ScreenshotHiddenStatusToggle::~ScreenshotHiddenStatusToggle() {
    for (const auto& task : std::as_const(m_running)) task->cancel();
}

void ScreenshotHiddenStatusToggle::toggle(const QString& assetID, bool shownHidden) {
    // The new value comes from the argument alone, not from a store under way: two calls with
    // shownHidden false both ask for true.
    const bool hidden = !shownHidden;
    sceneLog::info(QStringLiteral("🔒 ThumbnailView.toggleHiddenStatus: asset=%1, newHiddenStatus=%2")
                       .arg(assetID, hiddenStatusToggleFlag(hidden)));
    // Must precede the insert, which overwrites the handle. The cancelled token also stops the
    // earlier coroutine short of finish(), which would otherwise remove the newer request's entry.
    if (const auto earlier = m_running.value(assetID)) earlier->cancel();
    // The store cannot be interrupted: a cancelled request still runs to its end and is then ignored.
    m_running.insert(assetID, TaskHandle::start([setHidden = m_controller.setHidden, owner = std::weak_ptr(m_self), assetID,
                                                 hidden](CancellationToken token) -> QCoro::Task<> {
        std::optional<QString> failure;
        try {
            auto storing = setHidden(assetID, hidden);
            co_await std::move(storing);
        } catch (const GlimmerdeckError& error) {
            failure = error.description();
        } catch (const std::exception& error) {
            failure = QString::fromStdString(error.what());
        }
        const auto self = owner.lock();
        if (!self || token.isCancelled()) co_return;
        (*self)->finish(assetID, hidden, failure);
    }));
}

void ScreenshotHiddenStatusToggle::finish(const QString& assetID, bool hidden, const std::optional<QString>& failure) {
    // Removed before the callback, so isStoring() is already false inside it and a toggle started
    // from there keeps its own entry.
    m_running.remove(assetID);
    if (failure) {
        sceneLog::reportedError(QStringLiteral("Failed to toggle hidden status for asset %1: %2").arg(assetID, *failure));
        return;
    }
    sceneLog::info(QStringLiteral("🔒 ThumbnailView: calling onHiddenStatusChange callback, hasCallback=%1")
                       .arg(hiddenStatusToggleFlag(bool(m_onHiddenStatusChange))));
    if (m_onHiddenStatusChange) m_onHiddenStatusChange(assetID, hidden);
}

} // namespace glimmerdeck::ui
