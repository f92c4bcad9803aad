#pragma once

#include "ui/onboarding/SetupStepPresentation.h"
#include "ui/widgets/ScreenshotPlaceholderPulse.h"

#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;

namespace glimmerdeck::ui {

class ActivitySpinner;

// The first run's card for the on-device models: a header with the download symbol, the title and,
// at the trailing end, the percentage while loading or a checkmark once ready; under it the progress
// bar, the ready line, the failure with its offline notice and "Retry", or a waiting line; outlined
// in green once ready. It holds no model state: the owner's presentation is all it shows.
//
// On appearing it asks once for the download: while the flag is false and the models are not ready
// it sets the flag (telling the owner) and only then calls onStartDownload, so the owner sees the flag
// set inside the call. The fill follows a new progress with an ease in and out of fillDuration on the
// pulse's frames; without a pulse or with reduce motion on it moves at once. Main thread only.
class SetupStepView final : public QWidget {
    Q_OBJECT

public:
    struct Dependencies {
        std::function<void()> onStartDownload;
        std::function<void()> onRetry;
        // Frames of the fill and of the spinner, and the reduce-motion preference; none: no motion.
        ScreenshotPlaceholderPulse* pulse = nullptr;
    };

    enum class Trailing { none, percentage, checkmark };
    enum class StateArea { progress, ready, failure, preparing };

    static constexpr Nanoseconds fillDuration = std::chrono::milliseconds(300);
    static constexpr int horizontalInset = 20;
    static constexpr double cornerRadius = 14;
    static constexpr int barHeight = 6;

    explicit SetupStepView(Dependencies dependencies, QWidget* parent = nullptr);
    ~SetupStepView() override;

    void setPresentation(const SetupStepPresentation& presentation);
    const SetupStepPresentation& presentation() const { return m_presentation; }
    void setHasStartedDownload(bool started);
    bool hasStartedDownload() const { return m_hasStartedDownload; }

    Trailing trailing() const;
    StateArea stateArea() const;
    bool showsOfflineNotice() const;
    // The outline: green at 30 % when ready, else the separator colour.
    QColor borderColor() const;
    QString percentageShown() const;
    // The fill's width now, and the track's.
    double fillWidth() const;
    double trackWidth() const;
    QAbstractButton* retryButton() const { return m_retry; }
    QLabel* errorLabel() const { return m_errorText; }
    QLabel* textSearchNote() const { return m_textSearchNote; }

Q_SIGNALS:
    void hasStartedDownloadChanged(bool started);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class ProgressBar;

    void showPresentation();
    void applyLook();
    void requestDownloadOnAppearance();

    Dependencies m_dependencies;
    SetupStepPresentation m_presentation;
    bool m_hasStartedDownload = false;
    QWidget* m_tile = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_percentage = nullptr;
    QLabel* m_checkmark = nullptr;
    QWidget* m_progressArea = nullptr;
    ProgressBar* m_bar = nullptr;
    QWidget* m_progressOffline = nullptr;
    QLabel* m_readyText = nullptr;
    QWidget* m_failureArea = nullptr;
    QLabel* m_errorSymbol = nullptr;
    QLabel* m_errorText = nullptr;
    QAbstractButton* m_retry = nullptr;
    QWidget* m_preparingArea = nullptr;
    ActivitySpinner* m_spinner = nullptr;
    QLabel* m_preparingText = nullptr;
    QLabel* m_textSearchNote = nullptr;
};

} // namespace glimmerdeck::ui
