#pragma once

#include "ui/onboarding/AssistantsStepView.h"
#include "ui/onboarding/OnboardingStep.h"
#include "ui/onboarding/ReadyStepView.h"
#include "ui/onboarding/ScreenshotSourceSelectionView.h"
#include "ui/onboarding/SetupStepPresentation.h"

#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace glimmerdeck::ui {

// The middle of the first-run window for one step: its header (the app's icon on the welcome step,
// the title, the subtitles) and its content: the example searches and the privacy line, the sources
// step, the assistants step or the ready step. It keeps no state of its own: the window hands it the
// current values and follows the content views it makes. Main thread only.
class OnboardingStepView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int subtitleWidth = 520;
    static constexpr int iconSize = 64;

    // The services of the content views, shared by every step view of the window. The ready step's
    // two model actions are the inputs', not these.
    struct Dependencies {
        ScreenshotSourceSelectionView::Dependencies sources;
        AssistantsStepView::Dependencies assistants;
        ReadyStepView::Dependencies ready;
    };

    // The window's values at the time the step is made.
    struct Inputs {
        bool hasSelectedDesktopFolder = false;
        bool isPhotosLibraryEnabled = false;
        bool hasStartedModelDownload = false;
        SetupStepPresentation setupPresentation;
        std::function<void()> onStartModelDownload;
        std::function<void()> onRetryModelDownload;
    };

    OnboardingStepView(OnboardingStep step, const Dependencies& dependencies, const Inputs& inputs,
                       QWidget* parent = nullptr);
    ~OnboardingStepView() override;

    OnboardingStep step() const { return m_step; }
    QLabel& title() const { return *m_title; }
    // None on the steps without one.
    QLabel* subtitle() const { return m_subtitle; }
    QLabel* icon() const { return m_icon; }
    QWidget* content() const { return m_content; }
    // The content view of its step; none on the others.
    ScreenshotSourceSelectionView* sourcesView() const { return m_sources; }
    AssistantsStepView* assistantsView() const { return m_assistants; }
    ReadyStepView* readyView() const { return m_ready; }

    static QString titleText(OnboardingStep step);
    // None on the sources step; the welcome step's subtitle is its own.
    static QString subtitleText(OnboardingStep step);

protected:
    void changeEvent(QEvent* event) override;

private:
    void buildHeader(QVBoxLayout& layout);
    void paintLock();
    QWidget* makeWelcomeContent();
    QWidget* makeReadyContent(const Dependencies& dependencies, const Inputs& inputs);

    const OnboardingStep m_step;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_lock = nullptr; // the privacy line's symbol, on the welcome step
    QWidget* m_content = nullptr;
    ScreenshotSourceSelectionView* m_sources = nullptr;
    AssistantsStepView* m_assistants = nullptr;
    ReadyStepView* m_ready = nullptr;
};

} // namespace glimmerdeck::ui
