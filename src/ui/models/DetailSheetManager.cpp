/*
 * Decides whether a request to show a screenshot is dropped, shown at once or shown after a short
 * wait. Requests enter through present, which tests for repeats first, then cancels a waiting
 * hand-over, and either shows the screenshot or closes the current one through dismiss. The task
 * started there calls present again when its wait ends, so queued screenshots pass the same tests.
 * The task's handle lives inside the presentation state, so it must be cancelled before that state
 * is replaced.
 */
#include "ui/models/DetailSheetManager.h"

#include "logging/AppLogger.h"

#include <QPointer>
#include <QTimeZone>

namespace glimmerdeck::ui {

namespace {

void logSheet(const QString& message) { AppLogger::debug(message, LoggingConfig::Category::appLifecycle); }

// Images are the same when they share their pixel data: comparing pixels would cost a full pass over
// a screenshot on the main thread.
bool sameImage(const std::optional<QImage>& a, const std::optional<QImage>& b) {
    // Two absent images count as the same, so clearing an already empty image emits nothing.
    if (a.has_value() != b.has_value()) return false;
    return !a || a->cacheKey() == b->cacheKey();
}

} // namespace

auto DetailSheetManager::PresentationState::pending(library::ScreenshotSource asset, std::shared_ptr<TaskHandle> timer)
    -> PresentationState {
    return {Case::pending, std::move(asset), std::move(timer)};
}

auto DetailSheetManager::PresentationState::presenting(library::ScreenshotSource asset) -> PresentationState {
    return {Case::presenting, std::move(asset), nullptr};
}

DetailSheetManager::DetailSheetManager(std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), m_clock(std::move(clock)) {}

DetailSheetManager::~DetailSheetManager() { cancelPendingTimer(); }

// Lies so far back that the elapsed time in present exceeds the duplicate window, so it never
// blocks a request after a reset.
const QDateTime& DetailSheetManager::distantPast() {
    static const QDateTime past(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
    return past;
}

void DetailSheetManager::present(const library::ScreenshotSource& asset, std::optional<QImage> image) {
    const QString id = asset.id();
    logSheet(QStringLiteral("Request to present ") + id);
    const QDateTime now = m_clock->wallNow();
    const qint64 elapsedMSecs = m_lastPresentationTime.msecsTo(now);
    // At 1999 ms a repeat is dropped, at 2000 ms it goes on. Returning before the cancel leaves a
    // queued screenshot alone: with A shown at 0 s and B queued at 1 s, asking for A at 1.2 s
    // changes nothing and B still appears at 1.5 s.
    if (m_lastPresentedAssetId == id &&
        elapsedMSecs < std::chrono::duration_cast<std::chrono::milliseconds>(duplicateRequestWindow).count()) {
        logSheet(QStringLiteral("Ignoring duplicate request for same asset within 2 seconds"));
        return;
    }
    // A newer request always wins over a queued one; the state is replaced below.
    cancelPendingTimer();
    if (isPresenting()) {
        if (m_presentationState.asset()->id() == id) {
            logSheet(QStringLiteral("Already presenting this asset, ignoring"));
            return;
        }
        logSheet(QStringLiteral("Currently presenting another asset, queueing ") + id);
        dismiss(asset);
        return;
    }
    logSheet(QStringLiteral("Presenting detail for ") + id);
    // Slots connected directly to the state signal run before the image, last id and time below
    // are updated.
    setPresentationState(PresentationState::presenting(asset));
    setCurrentImage(std::move(image));
    setLastPresentedAssetId(id);
    setLastPresentationTime(now);
}

void DetailSheetManager::resetPresentation() {
    cancelPendingTimer();
    setPresentationState(PresentationState::closed());
    setCurrentImage(std::nullopt);
    setLastPresentedAssetId(QString());
    setLastPresentationTime(distantPast());
}

// The last presentation is remembered on purpose: the queued screenshot passes the duplicate test
// when its timer fires, and its request's image is never used.
void DetailSheetManager::dismiss(const std::optional<library::ScreenshotSource>& presentingNext) {
    logSheet(QStringLiteral("Dismissing current detail"));
    setPresentationState(PresentationState::closed());
    setCurrentImage(std::nullopt);
    if (!presentingNext) return;
    logSheet(QStringLiteral("Will present pending asset ") + presentingNext->id() + QStringLiteral(" in 0.5s"));
    // The deadline is taken now: the task only starts on the next turn of the event loop.
    const Nanoseconds deadline = m_clock->continuousNow() + handOverDelay;
    // The task can outlive the manager, so it holds a guarded pointer to it, and its own share of
    // the clock and copy of the screenshot.
    auto timer = TaskHandle::start([self = QPointer<DetailSheetManager>(this), clock = m_clock, deadline,
                                    next = *presentingNext](CancellationToken token) -> QCoro::Task<> {
        try {
            auto waiting = clock->sleepUntil(deadline, token);
            co_await std::move(waiting);
        } catch (const CancellationError&) {
            co_return;
        }
        // Cancellation or destruction can also come after the sleep has ended but before the task
        // resumes.
        if (!self || token.isCancelled()) co_return;
        // The state is pending here, not presenting, so this call reaches the showing branch
        // instead of queueing again.
        self->present(next);
    });
    setPresentationState(PresentationState::pending(*presentingNext, std::move(timer)));
}

void DetailSheetManager::cancelPendingTimer() {
    if (const auto& timer = m_presentationState.timer()) timer->cancel();
}

void DetailSheetManager::setPresentationState(PresentationState state) {
    if (state == m_presentationState) return;
    // Read before the move, because isPresenting looks at the state being replaced. Closed to
    // pending leaves it false and emits only the state signal.
    const bool wasPresenting = isPresenting();
    m_presentationState = std::move(state);
    Q_EMIT presentationStateChanged();
    if (wasPresenting != isPresenting()) Q_EMIT isPresentingChanged();
}

void DetailSheetManager::updateCurrentImage(std::optional<QImage> image) {
    logSheet(QStringLiteral("Updating current image"));
    setCurrentImage(std::move(image));
}

void DetailSheetManager::setCurrentImage(std::optional<QImage> image) {
    if (sameImage(image, m_currentImage)) return;
    m_currentImage = std::move(image);
    Q_EMIT currentImageChanged();
}

void DetailSheetManager::setLastPresentedAssetId(const QString& assetId) {
    if (assetId == m_lastPresentedAssetId) return;
    m_lastPresentedAssetId = assetId;
    Q_EMIT lastPresentedAssetIdChanged();
}

void DetailSheetManager::setLastPresentationTime(const QDateTime& time) {
    if (time == m_lastPresentationTime) return;
    m_lastPresentationTime = time;
    Q_EMIT lastPresentationTimeChanged();
}

} // namespace glimmerdeck::ui
