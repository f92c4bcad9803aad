/*
 * Turns the readiness of the models into what the tray shows and offers: a progress line, a stop,
 * download or retry entry, and a failure text. Signals from the readiness service are gathered
 * into one queued refresh, which announces viewChanged only if the view differs. The text model is
 * followed apart from that, at once on every change, to post a single notification when its load
 * ends. Starting and stopping go back to the service as tasks, after a fresh look at its state.
 */
#include "app/shell/ModelDownloadStatus.h"

#include "app/desktop/NotificationService.h"
#include "core/TaskHandle.h"
#include "logging/AppLogger.h"
#include "models/ModelReadinessService.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace glimmerdeck::app {

namespace {

using models::ModelReadinessService;
using models::ModelState;

// A general loading error wins over the models' own. Otherwise there is one line for each failed
// model, in the service's order, and a model without an entry is passed over. An empty result
// means no failure.
QString failureOf(const models::ReadinessState& state) {
    if (state.loadingError && !state.loadingError->isEmpty()) return *state.loadingError;
    QStringList lines;
    for (const QString& id : ModelReadinessService::allModelIdentifiers()) {
        const auto it = state.models.constFind(id);
        if (it == state.models.constEnd() || it->kind() != ModelState::Kind::failed) continue;
        lines << ModelReadinessService::displayName(id) + QStringLiteral(": ") + it->text().value_or(QString());
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString ModelDownloadView::progressText(double progress) {
    // NaN is caught first, because clamp would let it through and turning it into an int is
    // undefined.
    const double fraction = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
    // The margin keeps a fraction such as 0.29, stored a hair below, at its own percent.
    const int percent = static_cast<int>(std::floor(fraction * 100 + 1e-9));
    return QStringLiteral(u"Downloading models… %1 %").arg(percent);
}

// The order decides: ready gives an empty view, and a running load shows progress and stop even if
// an error is still recorded. Only an idle, unready state offers an entry, which is retry with a
// failure and download without one.
ModelDownloadView ModelDownloadView::of(const models::ReadinessState& state) {
    ModelDownloadView view;
    if (state.all == models::Readiness::ready) return view;
    if (state.loadingActive) {
        view.progress = progressText(state.progress);
        view.stoppable = true;
        return view;
    }
    const QString failure = failureOf(state);
    if (!failure.isEmpty()) view.failure = failure;
    view.downloadEntry = failure.isEmpty() ? downloadLabel : retryLabel;
    return view;
}

// The later members read m_readiness and not the parameter, which has been moved from by then.
ModelDownloadStatus::ModelDownloadStatus(std::shared_ptr<models::ModelReadinessService> readiness,
                                         std::shared_ptr<NotificationService> notifications)
    : m_readiness(std::move(readiness)), m_notifications(std::move(notifications)),
      m_view(ModelDownloadView::of(m_readiness->readinessState())),
      m_notifyWhenTextReady(!m_readiness->isLaunchUISkipped()) {
    // Seeds the comparison in followTextModel, so a text model that is ready from the start posts
    // nothing.
    if (const auto text = textModel()) m_textKind = text->kind();
    const ModelReadinessService* service = m_readiness.get();
    // The text model is followed at every change: a load can pass through loading within one turn.
    connect(service, &ModelReadinessService::modelsChanged, this, [this] {
        followTextModel();
        scheduleRefresh();
    });
    for (const auto signal : {&ModelReadinessService::progressChanged, &ModelReadinessService::isLoadingChanged,
                              &ModelReadinessService::errorMessageChanged, &ModelReadinessService::isReadyChanged})
        connect(service, signal, this, &ModelDownloadStatus::scheduleRefresh);
}

ModelDownloadStatus::~ModelDownloadStatus() = default;

void ModelDownloadStatus::startDownload() {
    // Decided on the readiness as it is now: the view may not have caught up with this turn yet.
    const ModelDownloadView now = ModelDownloadView::of(m_readiness->readinessState());
    if (!now.downloadEntry) return;
    const auto text = textModel();
    // Someone who starts the download is told when search is ready, even if the flag was off at
    // launch or already used up.
    if (!text || !text->isSearchReady()) m_notifyWhenTextReady = true;
    const bool retry = now.failure.has_value();
    AppLogger::info(retry ? QStringLiteral("Model download retried from the status menu")
                          : QStringLiteral("Model download started from the status menu"),
                    AppLogger::Category::appLifecycle);
    // The service owns the load's tasks and their cancellation; this task only starts it.
    TaskHandle::start([readiness = m_readiness, retry](CancellationToken) {
        // The captured share keeps the service alive while the task runs, even if this object goes
        // first.
        return retry ? readiness->retryModelLoading(true) : readiness->loadSearchModels(true);
    });
}

void ModelDownloadStatus::stopDownload() {
    // A menu left open can still offer the stop after the load has ended; such a click does
    // nothing.
    if (!ModelDownloadView::of(m_readiness->readinessState()).stoppable) return;
    AppLogger::info(QStringLiteral("Model download stopped from the status menu"), AppLogger::Category::appLifecycle);
    TaskHandle::start([readiness = m_readiness](CancellationToken) { return readiness->stopModelDownloads(); });
}

void ModelDownloadStatus::scheduleRefresh() {
    if (m_refreshScheduled) return;
    // Further signals before the queued call runs are dropped, so four signals for one change lead
    // to one refresh.
    m_refreshScheduled = true;
    // The service announces one change as several signals, some before its state is whole again.
    QMetaObject::invokeMethod(this, &ModelDownloadStatus::refresh, Qt::QueuedConnection);
}

void ModelDownloadStatus::refresh() {
    // Cleared before the state is read and viewChanged is sent, so that a change during either can
    // schedule the next refresh.
    m_refreshScheduled = false;
    ModelDownloadView view = ModelDownloadView::of(m_readiness->readinessState());
    // Progress from 0.412 to 0.417 gives the same 41 % text, so on its own it does not disturb the
    // menu.
    if (view == m_view) return;
    m_view = std::move(view);
    Q_EMIT viewChanged();
}

void ModelDownloadStatus::followTextModel() {
    const auto text = textModel();
    const std::optional<ModelState::Kind> kind = text ? std::optional(text->kind()) : std::nullopt;
    // Only a direct step from loading to ready counts. The flag is cleared before posting, so one
    // request gives at most one notification.
    if (m_textKind == ModelState::Kind::loading && kind == ModelState::Kind::ready && m_notifyWhenTextReady) {
        m_notifyWhenTextReady = false;
        m_notifications->postSemanticSearchReady();
    }
    // Kept up to date even when nothing was posted, as the next change is compared with this one.
    m_textKind = kind;
}

std::optional<models::ModelState> ModelDownloadStatus::textModel() const {
    const auto& models = m_readiness->models();
    const auto it = models.constFind(ModelReadinessService::textModelID);
    // No entry for the text model yet is an ordinary answer, which callers treat as not ready.
    if (it == models.constEnd()) return std::nullopt;
    return *it;
}

} // namespace glimmerdeck::app
