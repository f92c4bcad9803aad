#pragma once

#include "models/ModelState.h"
#include "models/ReadinessState.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace glimmerdeck::models {
class ModelReadinessService;
}

namespace glimmerdeck::app {

class NotificationService;

// What the tray shows of the models' download and set-up, from the published readiness alone. At
// most one of `progress` and `failure` is present; the download entry never shows beside the progress.
struct ModelDownloadView {
    static inline const QString downloadLabel = QStringLiteral(u"Download Models…");
    static inline const QString retryLabel = QStringLiteral(u"Retry Model Download…");
    static inline const QString stopLabel = QStringLiteral("Stop Model Download");

    // "Downloading models… 42 %" (the aggregate progress, rounded down) while some model loads and not
    // all are ready: the tooltip and a disabled first menu entry.
    std::optional<QString> progress;
    // What failed, once nothing loads and not all are ready: the service's error, else each failed
    // model's failure. The tooltip.
    std::optional<QString> failure;
    // The entry that starts the download: the retry after a failure; absent while loading or ready.
    std::optional<QString> downloadEntry;
    // Whether the entry that stops the download shows: beside the progress.
    bool stoppable = false;

    static ModelDownloadView of(const models::ReadinessState& state);
    static QString progressText(double progress);
    // The progress, else the failure; absent when the tray keeps its own tooltip.
    std::optional<QString> tooltip() const { return progress ? progress : failure; }

    bool operator==(const ModelDownloadView&) const = default;
};

// Follows the readiness service for the tray: the view above, announced through viewChanged at most
// once per event-loop turn and only when it differs, so that a burst of readiness changes or a
// progress step within the same whole percent redraws nothing. Starts a download on request, and
// posts "Semantic search is ready" once the text model goes from loading to ready after a download of
// this run: armed when the run starts without the models set up, or when the person asks for a
// download while the text model is not usable; a start over installed models posts nothing.
//
// Main thread.
class ModelDownloadStatus : public QObject {
    Q_OBJECT

public:
    ModelDownloadStatus(std::shared_ptr<models::ModelReadinessService> readiness,
                        std::shared_ptr<NotificationService> notifications);
    ~ModelDownloadStatus() override;

    const ModelDownloadView& view() const { return m_view; }
    // A fresh attempt at every model (a retry after a failure); nothing while the entry is absent.
    void startDownload();
    // Stops the running download and set-up; what was fetched stays for the retry. Nothing while
    // nothing loads.
    void stopDownload();

Q_SIGNALS:
    void viewChanged();

private:
    void scheduleRefresh();
    void refresh();
    void followTextModel();
    std::optional<models::ModelState> textModel() const;

    std::shared_ptr<models::ModelReadinessService> m_readiness;
    std::shared_ptr<NotificationService> m_notifications;
    ModelDownloadView m_view;
    bool m_refreshScheduled = false;
    std::optional<models::ModelState::Kind> m_textKind;
    bool m_notifyWhenTextReady;
};

} // namespace glimmerdeck::app
