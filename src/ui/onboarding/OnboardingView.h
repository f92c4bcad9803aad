#pragma once

#include "core/Clock.h"
#include "ui/onboarding/OnboardingFlowModel.h"
#include "ui/onboarding/OnboardingStepView.h"
#include "ui/onboarding/OnboardingViewDependencies.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QProgressBar;
class QStackedWidget;

namespace glimmerdeck::ui {

class ControlButton;
class OnboardingStepTransition;
class ScreenshotPlaceholderPulse;

// The first-run window's content: one step at a time above a footer with "Back", the status area
// (the sources step's validation or the model preparation's progress), the step counter and the
// primary button, which Return presses. Steps change with a slide and a fade unless reduce motion is
// on. Every rule is the flow model's; the view renders it. While on screen it tells the lifecycle
// actions so, and it asks the service for the available steps again when shown and whenever the
// application becomes active. Main thread only.
class OnboardingView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int maximumStepWidth = 640;
    static constexpr int progressBarWidth = 100;

    struct Dependencies {
        OnboardingFlowModel::Dependencies flow;
        OnboardingViewDependencies view;
        OnboardingStepView::Dependencies steps;
        std::shared_ptr<Clock> clock;              // the step transition; empty: the system clock
        ScreenshotPlaceholderPulse* pulse = nullptr; // reduce motion; none: steps change at once
    };

    explicit OnboardingView(Dependencies dependencies, QWidget* parent = nullptr);
    // Tells the lifecycle actions that the window is no longer on screen.
    ~OnboardingView() override;

    OnboardingFlowModel& model() const { return *m_model; }
    OnboardingStepView& stepView() const { return *m_stepView; }
    QStackedWidget& steps() const { return *m_steps; }
    OnboardingStepTransition& transition() const { return *m_transition; }
    ControlButton& backButton() const { return *m_back; }
    ControlButton& primaryButton() const { return *m_primary; }
    QLabel& validationText() const { return *m_validation; }
    QWidget& preparationIndicator() const { return *m_preparation; }
    QProgressBar& preparationProgress() const { return *m_progressBar; }
    QLabel& preparationPercent() const { return *m_percent; }
    QLabel& stepCounter() const { return *m_counter; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void renderFooter();
    void showStep(OnboardingStep step);
    OnboardingStepView* makeStepView(OnboardingStep step);
    void bindContent(OnboardingStepView& view);
    void refreshAvailableSteps();
    bool animates() const;

    Dependencies m_dependencies;
    std::unique_ptr<OnboardingFlowModel> m_model;
    QWidget* m_stepArea = nullptr;
    QStackedWidget* m_steps = nullptr;
    OnboardingStepView* m_stepView = nullptr;
    OnboardingStepTransition* m_transition = nullptr;
    ControlButton* m_back = nullptr;
    QLabel* m_validation = nullptr;
    QWidget* m_preparation = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_percent = nullptr;
    QLabel* m_counter = nullptr;
    ControlButton* m_primary = nullptr;
    bool m_hasAppeared = false;
};

} // namespace glimmerdeck::ui
