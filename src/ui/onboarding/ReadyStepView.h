#pragma once

#include "platform/photos/PhotoLibraryFolder.h"
#include "ui/onboarding/SetupStepPresentation.h"

#include <QStringList>
#include <QWidget>

#include <functional>


namespace glimmerdeck::assistant {
class ClaudeDesktopInstallService;
class CodexDesktopInstallService;
} // namespace glimmerdeck::assistant

namespace glimmerdeck::ui {

class OnboardingList;
class OnboardingService;
class ScreenshotPlaceholderPulse;
class SetupStepView;

// The last step of the first run: a checklist of what was switched on (the Photos library, folders,
// copied images, and each assistant client set up with the current launcher), the model card and the
// notification toggle, stacked. It only presents: the checklist follows the services live, and every
// action is the owner's. No list at all when nothing was switched on. Main thread only.
class ReadyStepView final : public QWidget {
    Q_OBJECT

public:
    struct Dependencies {
        OnboardingService* onboarding = nullptr;
        assistant::ClaudeDesktopInstallService* claude = nullptr;
        assistant::CodexDesktopInstallService* codex = nullptr;
        std::function<void()> onStartDownload;
        std::function<void()> onRetry;
        // The notification toggle, made for this step; empty: none.
        std::function<QWidget*(QWidget* parent)> makeNotificationToggle;
        // Frames and the reduce-motion preference of the model card; none: no motion.
        ScreenshotPlaceholderPulse* pulse = nullptr;
        // The photo library's folder by its own name, as the checklist names it.
        QString photosLibraryName = platform::PhotoLibraryFolder(platform::PhotoLibraryFolder::defaultPath()).name();
    };

    static constexpr int spacing = 16;
    static constexpr int maximumContentWidth = 520;

    explicit ReadyStepView(Dependencies dependencies, QWidget* parent = nullptr);
    ~ReadyStepView() override;

    void setPhotosLibraryEnabled(bool enabled);
    void setHasSelectedFolder(bool selected);
    void setPresentation(const SetupStepPresentation& presentation);
    void setHasStartedDownload(bool started);
    bool hasStartedDownload() const;

    // The checklist's titles, in their fixed order.
    QStringList checklistTitles() const { return m_titles; }
    // Hidden while the checklist is empty.
    OnboardingList* checklist() const { return m_checklist; }
    SetupStepView* setupStep() const { return m_setupStep; }
    QWidget* notificationToggle() const { return m_notificationToggle; }

Q_SIGNALS:
    void hasStartedDownloadChanged(bool started);

private:
    QStringList currentTitles() const;
    void refreshChecklist();

    Dependencies m_dependencies;
    bool m_isPhotosLibraryEnabled = false;
    bool m_hasSelectedFolder = false;
    QStringList m_titles;
    OnboardingList* m_checklist = nullptr;
    SetupStepView* m_setupStep = nullptr;
    QWidget* m_notificationToggle = nullptr;
};

} // namespace glimmerdeck::ui
