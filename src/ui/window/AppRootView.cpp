#include "ui/window/AppRootView.h"

#include "core/Clock.h"
#include "core/LaunchTimingMarking.h"
#include "core/Settings.h"
#include "core/TaskHandle.h"
#include "naming/ScreenshotRenamer.h"
#include "sources/ScreenshotLibrary.h"
#include "ui/models/FolderViewModel.h"
#include "ui/models/MainWindowSceneModel.h"
#include "ui/models/PhotoLibraryViewModel.h"
#include "ui/naming/ScreenshotNamingIntroduction.h"
#include "ui/onboarding/OnboardingService.h"
#include "ui/onboarding/OnboardingView.h"
#include "ui/widgets/WidgetRetirement.h"
#include "ui/window/ContentView.h"

namespace glimmerdeck::ui {

AppRootView::AppRootView(Dependencies dependencies, QWidget* parent)
    : QStackedWidget(parent), m_dependencies(std::move(dependencies)) {
    setObjectName(QStringLiteral("appRootView"));
    if (!m_dependencies.clock) m_dependencies.clock = Clock::system();
    m_scene = std::make_shared<Scene>(m_dependencies.makeScene());
    connect(m_dependencies.onboarding, &OnboardingService::isOnboardingCompletedChanged, this,
            &AppRootView::onboardingCompletedChanged);
    // The launch runs once the event loop does; its first walk need not wait for the content's build.
    if (m_scene->prepareLaunch && m_dependencies.onboarding->isOnboardingCompleted()) m_scene->prepareLaunch();
    showCurrentPage();
    restartLaunch();
}

AppRootView::~AppRootView() {
    if (m_launch) m_launch->cancel();
    if (m_existingNaming) m_existingNaming->cancel();
    delete m_namingIntroduction;
    m_onboarding.reset();
    // The content goes first: it observes the model.
    m_content.reset();
    m_scene->model->unbindScene();
}

ScreenshotNamingIntroduction* AppRootView::namingIntroduction() const { return m_namingIntroduction; }

bool AppRootView::showsContent() const { return m_content && currentWidget() == m_content.get(); }

void AppRootView::onboardingCompletedChanged(bool completed) {
    if (completed) {
        if (m_dependencies.setClipboardCaptureEnabled) {
            TaskHandle::start([enable = m_dependencies.setClipboardCaptureEnabled,
                               on = m_dependencies.onboarding->captureCopiedImages()](CancellationToken) {
                return enable(on);
            });
        }
    } else {
        // Set-up was reset: the next completion starts over with a scene model of its own.
        m_scene->model->unbindScene();
        if (m_content) {
            m_content.reset();
            Q_EMIT contentChanged(nullptr);
        }
        m_scene = std::make_shared<Scene>(m_dependencies.makeScene());
    }
    showCurrentPage();
    restartLaunch();
    if (completed) startExistingNaming();
}

void AppRootView::showCurrentPage() {
    if (!m_dependencies.onboarding->isOnboardingCompleted()) {
        if (!m_onboarding) {
            m_onboarding = m_dependencies.makeOnboarding();
            addWidget(m_onboarding.get());
        }
        setCurrentWidget(m_onboarding.get());
        return;
    }
    if (!m_content) {
        m_content = m_dependencies.makeContent(*m_scene->model);
        addWidget(m_content.get());
        setCurrentWidget(m_content.get());
        Q_EMIT contentChanged(m_content.get());
    } else {
        setCurrentWidget(m_content.get());
    }
    // The first run's view goes with its state; a reset brings a new one. Later, not now: the
    // completion comes from inside its own button's click.
    if (m_onboarding) {
        removeWidget(m_onboarding.get());
        retireWidget(m_onboarding.release());
    }
}

void AppRootView::restartLaunch() {
    if (m_launch) m_launch->cancel();
    m_launch = TaskHandle::start([self = QPointer<AppRootView>(this), scene = m_scene](CancellationToken token) {
        return runLaunch(self, scene, std::move(token));
    });
}

QCoro::Task<> AppRootView::runLaunch(QPointer<AppRootView> self, std::shared_ptr<Scene> scene, CancellationToken token) {
    if (!self || token.isCancelled() || !self->m_dependencies.onboarding->isOnboardingCompleted()) co_return;
    if (self->m_dependencies.launchTiming) self->m_dependencies.launchTiming->mark(LaunchPhase::rootTask);
    co_await scene->launch(token);
    if (!self || token.isCancelled() || self->m_scene != scene) co_return;
    self->startExistingNaming();
    self->presentNamingIntroductionIfDue();
}

void AppRootView::startExistingNaming() {
    // One run at a time: a second start would replace the handle that cancels the first.
    if (m_existingNaming && !m_existingNaming->isFinished()) return;
    MainWindowSceneModel& scene = *m_scene->model;
    // The folder and library view models are the session's, so they outlive a replaced scene model.
    m_existingNaming = TaskHandle::start([onboarding = m_dependencies.onboarding, folders = &scene.folders(),
                                          library = &scene.photos().library()](CancellationToken token) {
        return onboarding->runExistingScreenshotNaming([folders] { return folders->savedFolders(); }, *library,
                                                       std::move(token));
    });
}

void AppRootView::presentNamingIntroductionIfDue() {
    OnboardingService& onboarding = *m_dependencies.onboarding;
    Settings& defaults = *onboarding.userDefaults();
    if (m_namingIntroduction || !onboarding.isOnboardingCompleted() ||
        defaults.boolValue(OnboardingService::namingIntroductionKey).value_or(false))
        return;
    auto* sheet = new ScreenshotNamingIntroduction(
        ScreenshotNamingIntroduction::Dependencies{
            .folders = m_scene->model->folders().savedFolders(),
            .renamer = &onboarding.screenshotRenamer(),
            .clock = m_dependencies.clock,
            .homePath = m_dependencies.homePath,
        },
        window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    m_namingIntroduction = sheet;
    sheet->open();
    // Seen as soon as it is on screen, however it is closed.
    defaults.setBool(OnboardingService::namingIntroductionKey, true);
}

} // namespace glimmerdeck::ui
