#pragma once

#include "core/CancellationToken.h"

#include <QCoroTask>
#include <QPointer>
#include <QStackedWidget>
#include <QString>

#include <functional>
#include <memory>

namespace glimmerdeck {
class Clock;
class LaunchTimingMarking;
class TaskHandle;
} // namespace glimmerdeck

namespace glimmerdeck::ui {

class ContentView;
class MainWindowSceneModel;
class OnboardingService;
class OnboardingView;
class ScreenshotNamingIntroduction;

// The main window's central widget: the first run's window until set-up is complete, the window's
// content afterwards, swapped in place whenever the onboarding flag changes. It owns the window's
// scene model and drives its life: launches it while set-up is complete (once per model; the
// library's sources start once per session), replaces it with a new, unbound one when set-up is
// reset, and unbinds it when the view goes away. The content is made the first time it is shown for
// a scene model; the first run's view each time set-up is shown, and it goes once set-up completes.
// After a launch, and right after set-up completes, it starts naming the screenshots already in the
// folders chosen for it; after a launch it also shows the introduction to naming once. Main thread
// only.
class AppRootView final : public QStackedWidget {
    Q_OBJECT

public:
    // One scene model and its launch: starts the library's sources unless they run, binds the model
    // and runs its first launch once for this model; a cancelled launch runs again next time.
    struct Scene {
        std::unique_ptr<MainWindowSceneModel> model;
        std::function<QCoro::Task<>(CancellationToken)> launch;
        // What the launch may begin while the window is still being built; empty: nothing.
        std::function<void()> prepareLaunch;
    };

    struct Dependencies {
        OnboardingService* onboarding = nullptr; // required, outlives the view
        // A new scene model in its initial state; required.
        std::function<Scene()> makeScene;
        // The window's content over a scene model, which outlives it; required.
        std::function<std::unique_ptr<ContentView>(MainWindowSceneModel&)> makeContent;
        // The first run's view over the onboarding service; required.
        std::function<std::unique_ptr<OnboardingView>()> makeOnboarding;
        // Switches clipboard capture on or off when set-up completes; empty: left as it is.
        std::function<QCoro::Task<>(bool on)> setClipboardCaptureEnabled;
        std::shared_ptr<LaunchTimingMarking> launchTiming; // none: the root task is not marked
        // The introduction to naming: when the folders' naming starts, and the home folder its
        // labels shorten to "~/". Empty: the system clock; no shortening.
        std::shared_ptr<Clock> clock;
        QString homePath;
    };

    explicit AppRootView(Dependencies dependencies, QWidget* parent = nullptr);
    // Unbinds the scene model: the window's content goes away with the view.
    ~AppRootView() override;

    MainWindowSceneModel& sceneModel() const { return *m_scene->model; }
    // None until set-up is complete for the current scene model.
    ContentView* content() const { return m_content.get(); }
    // None while set-up is complete.
    OnboardingView* onboardingView() const { return m_onboarding.get(); }
    bool showsContent() const;
    // The introduction to naming while it is open, else none.
    ScreenshotNamingIntroduction* namingIntroduction() const;

Q_SIGNALS:
    // The content was made or removed (none): the window's toolbar and its wiring follow it.
    void contentChanged(ui::ContentView* content);

private:
    void onboardingCompletedChanged(bool completed);
    // The content while set-up is complete, else the first run.
    void showCurrentPage();
    void restartLaunch();
    void startExistingNaming();
    void presentNamingIntroductionIfDue();
    static QCoro::Task<> runLaunch(QPointer<AppRootView> self, std::shared_ptr<Scene> scene, CancellationToken token);

    Dependencies m_dependencies;
    std::unique_ptr<OnboardingView> m_onboarding;
    QPointer<ScreenshotNamingIntroduction> m_namingIntroduction;
    // Shared with a launch in flight, which keeps a replaced model alive until it has ended.
    std::shared_ptr<Scene> m_scene;
    std::unique_ptr<ContentView> m_content;
    std::shared_ptr<TaskHandle> m_launch;
    std::shared_ptr<TaskHandle> m_existingNaming;
};

} // namespace glimmerdeck::ui
