#pragma once

#include "core/Clock.h"
#include "core/TaskHandle.h"
#include "library/ScreenshotSource.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace glimmerdeck::ui {

// The one gate through which every request to show a screenshot in the main window's detail sheet
// passes. A repeated request for the screenshot presented last is dropped within 2 s of its
// presentation, a request for the one shown is ignored, and a request for another while one is
// shown closes the sheet at once and presents the new one 0.5 s later on the clock, with no image
// (the sheet loads it itself). Main thread only; the change signals fire only on real changes.
class DetailSheetManager final : public QObject {
    Q_OBJECT
    Q_PROPERTY(glimmerdeck::ui::DetailSheetManager::PresentationState presentationState READ presentationState
                   NOTIFY presentationStateChanged)
    Q_PROPERTY(std::optional<QImage> currentImage READ currentImage NOTIFY currentImageChanged)
    Q_PROPERTY(QString lastPresentedAssetId READ lastPresentedAssetId NOTIFY lastPresentedAssetIdChanged)
    Q_PROPERTY(QDateTime lastPresentationTime READ lastPresentationTime NOTIFY lastPresentationTimeChanged)
    Q_PROPERTY(bool isPresenting READ isPresenting NOTIFY isPresentingChanged)

public:
    // What the sheet is doing: a screenshot waiting for its hand-over timer, the screenshot shown, or
    // no sheet. Equal when the cases, the screenshots and the timers (by identity) are.
    class PresentationState {
    public:
        enum class Case { pending, presenting, closed };

        PresentationState() = default; // closed
        static PresentationState pending(library::ScreenshotSource asset, std::shared_ptr<TaskHandle> timer);
        static PresentationState presenting(library::ScreenshotSource asset);
        static PresentationState closed() { return {}; }

        Case kind() const { return m_case; }
        // The waiting or shown screenshot; none when closed.
        const std::optional<library::ScreenshotSource>& asset() const { return m_asset; }
        // The hand-over timer of a pending screenshot; null otherwise.
        const std::shared_ptr<TaskHandle>& timer() const { return m_timer; }

        friend bool operator==(const PresentationState&, const PresentationState&) = default;

    private:
        PresentationState(Case kind, library::ScreenshotSource asset, std::shared_ptr<TaskHandle> timer)
            : m_case(kind), m_asset(std::move(asset)), m_timer(std::move(timer)) {}

        Case m_case = Case::closed;
        std::optional<library::ScreenshotSource> m_asset;
        std::shared_ptr<TaskHandle> m_timer;
    };

    static constexpr std::chrono::seconds duplicateRequestWindow{2};
    static constexpr std::chrono::milliseconds handOverDelay{500};

    // `clock` times the duplicate window (wall time) and the hand-over (continuous time).
    explicit DetailSheetManager(std::shared_ptr<Clock> clock, QObject* parent = nullptr);
    ~DetailSheetManager() override;

    const PresentationState& presentationState() const { return m_presentationState; }
    // An already decoded image of the presented screenshot, for the sheet to show at once.
    const std::optional<QImage>& currentImage() const { return m_currentImage; }
    const QString& lastPresentedAssetId() const { return m_lastPresentedAssetId; }
    // The distant past until a first presentation.
    const QDateTime& lastPresentationTime() const { return m_lastPresentationTime; }
    bool isPresenting() const { return m_presentationState.kind() == PresentationState::Case::presenting; }

    // `image`: none when the sheet has to load the image itself.
    void present(const library::ScreenshotSource& asset, std::optional<QImage> image = std::nullopt);
    // Back to the initial state: no sheet, no pending screenshot, no memory of the last presentation.
    // The only way from presenting back to closed, apart from queueing another screenshot.
    void resetPresentation();
    // The presented screenshot's image, replaced (none once the sheet no longer needs it).
    void updateCurrentImage(std::optional<QImage> image);

    static const QDateTime& distantPast();

Q_SIGNALS:
    void presentationStateChanged();
    void currentImageChanged();
    void lastPresentedAssetIdChanged();
    void lastPresentationTimeChanged();
    void isPresentingChanged();

private:
    void dismiss(const std::optional<library::ScreenshotSource>& presentingNext);
    void cancelPendingTimer();
    void setPresentationState(PresentationState state);
    void setCurrentImage(std::optional<QImage> image);
    void setLastPresentedAssetId(const QString& assetId);
    void setLastPresentationTime(const QDateTime& time);

    std::shared_ptr<Clock> m_clock;
    PresentationState m_presentationState;
    std::optional<QImage> m_currentImage;
    QString m_lastPresentedAssetId;
    QDateTime m_lastPresentationTime = distantPast();
};

} // namespace glimmerdeck::ui
