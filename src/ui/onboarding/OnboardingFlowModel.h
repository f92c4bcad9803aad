#pragma once

#include "ui/onboarding/OnboardingStep.h"
#include "ui/onboarding/SetupStepPresentation.h"

#include <QObject>
#include <QString>

#include <functional>

namespace glimmerdeck::models {
class OnboardingModelReadinessProviding;
}

namespace glimmerdeck::ui {

class OnboardingService;

// The first-run window's own state and rules: the two source flags the sources step binds, whether
// the model preparation was asked for, the direction of the last move, and what the footer shows
// from them, the service's step and the readiness of the models. It starts the preparation once,
// when the window first shows a step past the welcome one, and retries a failed one when the network
// comes back. The model tasks it starts outlive it; their outcome comes back through the readings.
//
// Main thread only. Each signal is emitted only when what it announces really changed.
class OnboardingFlowModel final : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        OnboardingService* onboarding = nullptr;                        // required, outlives the model
        models::OnboardingModelReadinessProviding* readiness = nullptr; // required, outlives the model
        // Whether the network is reachable; empty: reachable. connectivityChanged() after a change.
        std::function<bool()> isConnected;
        // Applies the network's current path again before a model load; empty: nothing to apply.
        std::function<void()> refreshConnectionStatus;
    };

    enum class StatusArea { none, validation, preparing };
    Q_ENUM(StatusArea)

    // Everything the footer shows.
    struct Footer {
        bool showsBack = false;
        QString primaryTitle;
        bool isPrimaryEnabled = false;
        StatusArea status = StatusArea::none;
        double progress = 0; // clamped to 0…1
        int stepNumber = 1;
        int stepCount = 1;

        friend bool operator==(const Footer&, const Footer&) = default;
    };

    explicit OnboardingFlowModel(Dependencies dependencies, QObject* parent = nullptr);
    ~OnboardingFlowModel() override;

    OnboardingService& onboarding() const { return *m_dependencies.onboarding; }
    OnboardingStep currentStep() const;
    bool hasSelectedDesktopFolder() const { return m_hasSelectedDesktopFolder; }
    bool isPhotosLibraryEnabled() const { return m_isPhotosLibraryEnabled; }
    bool hasStartedModelDownload() const { return m_hasStartedModelDownload; }
    bool isNavigatingBack() const { return m_isNavigatingBack; }
    const Footer& footer() const { return m_footer; }
    const SetupStepPresentation& presentation() const { return m_presentation; }

    // The bindings of the step content. The download flag never goes back to false.
    void setHasSelectedDesktopFolder(bool selected);
    void setPhotosLibraryEnabled(bool enabled);
    void setHasStartedModelDownload(bool started);

    // The window came on screen: the preparation starts unless on the welcome step (once per model).
    void appeared();
    void goBack();
    // The primary button: the next step, or completion on the last one. Nothing while it is disabled.
    void goForward();
    // The actions of the model card.
    void startModelDownload();
    void retryModelDownload();

    // The readiness readings changed: read them again.
    void readinessChanged();
    // The network's reachability changed: read it again, and retry a failed load when it came back.
    void connectivityChanged();

    // The footer's "Step %1 of %2".
    static QString stepCounterText(int number, int count);
    static QString primaryTitle(OnboardingStep step);
    // A fraction as a whole percentage in the current locale: truncated, clamped to 0…100; not a
    // number reads 0.
    static QString percentText(double fraction);
    // How the card's sentence points at its Retry button.
    static inline const QString setupRetryHint = QStringLiteral("Retry");
    // The fraction clamped to 0…1; not a number is 0.
    static double clampedFraction(double fraction);

Q_SIGNALS:
    void footerChanged();
    void presentationChanged();
    void stepChanged(ui::OnboardingStep step);
    void hasSelectedDesktopFolderChanged(bool selected);
    void isPhotosLibraryEnabledChanged(bool enabled);
    void hasStartedModelDownloadChanged(bool started);

private:
    void stepDidChange(OnboardingStep step);
    void startPreparationIfNeeded(OnboardingStep step);
    void loadModels();
    void retryModels();
    void update();
    Footer makeFooter() const;
    SetupStepPresentation makePresentation() const;
    bool isConnected() const;

    Dependencies m_dependencies;
    bool m_hasSelectedDesktopFolder = false;
    bool m_isPhotosLibraryEnabled = false;
    bool m_hasStartedModelDownload = false;
    bool m_isNavigatingBack = false;
    bool m_lastConnected = true;
    Footer m_footer;
    SetupStepPresentation m_presentation;
};

} // namespace glimmerdeck::ui
