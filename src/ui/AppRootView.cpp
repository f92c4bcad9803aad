/*
 * Switches the window between the first-run page and the main content, following the onboarding
 * state, and runs the launch of the current scene. Construction and each change of that state end
 * in the same two steps: show the right page, then restart the launch. The content refers to the
 * model of the scene, so a scene must exist before the content is built and the content must go
 * before its scene is replaced.
 */
#include "ui/AppRootView.h"

#include "core/LaunchTimingMarking.h"
#include "core/TaskHandle.h"
#include "ui/ContentView.h"
#include "ui/FirstRunPage.h"
#include "ui/MainWindowSceneModel.h"
#include "ui/OnboardingService.h"

namespace glimmerdeck::ui {

AppRootView::AppRootView(Dependencies dependencies, QWidget* parent)
    : QStackedWidget(parent), m_dependencies(std::move(dependencies)) {
    setObjectName(QStringLiteral("appRootView"));
    m_scene = std::make_shared<Scene>(m_dependencies.makeScene());
    m_firstRunPage = new FirstRunPage;
    addWidget(m_firstRunPage);
    connect(m_firstRunPage, &FirstRunPage::getStartedRequested, this, &AppRootView::getStarted);
    connect(m_dependencies.onboarding, &OnboardingService::isOnboardingCompletedChanged, this,
            &AppRootView::onboardingCompletedChanged);
    showCurrentPage();
    restartLaunch();
}

AppRootView::~AppRootView() {
    if (m_launch) m_launch->cancel();
    // The content goes first: it observes the model.
    m_content.reset();
    m_scene->model->unbindScene();
}

bool AppRootView::showsContent() const { return m_content && currentWidget() == m_content.get(); }

// The enable function and the flag are copied into the task, so it needs nothing from this view
// once started.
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
}

// The content is built the first time it is needed and reused afterwards. It is made current
// before the signal goes out, so a listener that calls showsContent() already gets true.
void AppRootView::showCurrentPage() {
    if (!m_dependencies.onboarding->isOnboardingCompleted()) {
        setCurrentWidget(m_firstRunPage);
        return;
    }
    if (!m_content) {
        m_content = m_dependencies.makeContent(*m_scene->model);
        addWidget(m_content.get());
        setCurrentWidget(m_content.get());
        Q_EMIT contentChanged(m_content.get());
        return;
    }
    setCurrentWidget(m_content.get());
}

void AppRootView::restartLaunch() {
    if (m_launch) m_launch->cancel();
    // The task holds the scene by shared pointer, so replacing m_scene does not destroy it under a
    // running launch; the view is held weakly and may go first.
    m_launch = TaskHandle::start([self = QPointer<AppRootView>(this), scene = m_scene](CancellationToken token) {
        return runLaunch(self, scene, std::move(token));
    });
}

QCoro::Task<> AppRootView::runLaunch(QPointer<AppRootView> self, std::shared_ptr<Scene> scene, CancellationToken token) {
    // While onboarding is open the launch ends here without work; completing it starts a new one.
    if (!self || token.isCancelled() || !self->m_dependencies.onboarding->isOnboardingCompleted()) co_return;
    if (self->m_dependencies.launchTiming) self->m_dependencies.launchTiming->mark(LaunchPhase::rootTask);
    co_await scene->launch(std::move(token));
}

// The default sources are applied before completion, because the completion signal leads to the
// content and its launch. A repeated request after completion does nothing.
void AppRootView::getStarted() {
    if (m_dependencies.onboarding->isOnboardingCompleted()) return;
    m_dependencies.applyDefaultSources();
    m_dependencies.onboarding->completeOnboarding();
}

} // namespace glimmerdeck::ui
