#pragma once

#include "core/CancellationToken.h"
#include "ui/onboarding/OnboardingStep.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck {
class Clock;
class NotificationCenter;
class Settings;
class TaskHandle;
} // namespace glimmerdeck

namespace glimmerdeck::naming {
class ScreenshotRenamer;
}

namespace glimmerdeck::sources {
class RenamedScreenshotHandling;
}

namespace glimmerdeck::ui {

// The first-run state of the app, kept in the user defaults: whether set-up is complete, the step on
// screen, the folders chosen as sources (with their bookmarks), the folders whose screenshots already
// present are to be named once set-up ends, and whether copied images are captured. It decides which
// steps the set-up shows and moves between them, records the completion, names the existing
// screenshots afterwards and lifts the capture sources' scripting guard once set-up is complete.
//
// Main thread only. Every observed value has a change signal, emitted only when a different value is
// stored.
class OnboardingService final : public QObject {
    Q_OBJECT

public:
    static inline const QString onboardingCompletedKey = QStringLiteral("hasCompletedOnboarding");
    static inline const QString captureCopiedImagesKey = QStringLiteral("CaptureCopiedImages");
    static inline const QString namingIntroductionKey = QStringLiteral("HasSeenScreenshotNamingIntroduction");
    static inline const QString existingNamingKey = QStringLiteral("OnboardingExistingScreenshotNaming");
    static inline const QString savedFolderBookmarksKey = QStringLiteral("SavedFolderBookmarks");
    static inline const QString desktopFolderBookmarkKey = QStringLiteral("DesktopFolderBookmark");
    static inline const QString desktopFolderPathKey = QStringLiteral("DesktopFolderPath");

    struct Dependencies {
        std::shared_ptr<Settings> userDefaults = {};     // required
        naming::ScreenshotRenamer* renamer = nullptr;   // required, outlives the service
        std::shared_ptr<Clock> clock = {};              // required: the naming run's waits
        NotificationCenter* notifications = nullptr;    // required: "OnboardingCompleted"
        // The scripting guard's onboarding-active flag; empty: nothing to tell.
        std::function<void(bool active)> setScriptingGuardActive = {};
        // Enables scripting and window-context monitoring once set-up is complete; empty: nothing.
        std::function<void()> enableScriptingAfterOnboarding = {};
        // Whether an assistant client (its configuration file or its program) is on this machine.
        // Looks at the file system and the search path, so it runs off the main thread; empty: none.
        std::function<QCoro::Task<bool>()> detectAssistantClient = {};
    };

    explicit OnboardingService(Dependencies dependencies, QObject* parent = nullptr);
    ~OnboardingService() override;

    bool isOnboardingCompleted() const { return m_isOnboardingCompleted; }
    OnboardingStep currentStep() const { return m_currentStep; }
    void setCurrentStep(OnboardingStep step);
    bool captureCopiedImages() const { return m_captureCopiedImages; }
    // Stores the choice under captureCopiedImagesKey too.
    void setCaptureCopiedImages(bool capture);
    const QList<QUrl>& selectedScreenshotFolders() const { return m_selectedScreenshotFolders; }
    const QList<QByteArray>& selectedFolderBookmarks() const { return m_selectedFolderBookmarks; }
    // Canonical folder path to the date before which that folder's screenshots are named.
    const QMap<QString, QDateTime>& existingNamingFolders() const { return m_existingNamingFolders; }
    bool isRunningExistingNaming() const { return m_isRunningExistingNaming; }
    naming::ScreenshotRenamer& screenshotRenamer() const { return *m_dependencies.renamer; }
    const std::shared_ptr<Settings>& userDefaults() const { return m_dependencies.userDefaults; }

    // Loads the completion flag, the existing-naming choices and the copied-images choice again: a
    // data reset that removed the flag brings the set-up back.
    void reloadFromDefaults();

    // The steps shown now: welcome, sources, assistants while a client was detected, ready.
    QList<OnboardingStep> availableSteps() const;
    // Whether the last detection found an assistant client; false until it has answered.
    bool hasAssistantClient() const { return m_hasAssistantClient; }
    // Runs the detection again (off the main thread); availableStepsChanged follows a new answer.
    QCoro::Task<> refreshAvailableSteps();
    // The next available step; past the last one (or from a step no longer available), completes set-up.
    void advanceStep();
    // The step before; nothing on the first step or from a step that is not available.
    void previousStep();
    // Records the completion: stamps the naming choices, marks the introduction to naming as seen,
    // stores the flag, lifts the scripting guard and posts "OnboardingCompleted". Nothing when complete.
    void completeOnboarding();

    bool isExistingNamingEnabled(const QUrl& folder) const;
    void setExistingNaming(bool enabled, const QUrl& folder);
    // Names the screenshots already present in the watched folders chosen for it, one folder at a
    // time, telling `library` of each rename. Nothing before completion, without choices or while a
    // run is going on. `folders` gives the watched folders when asked. A cancelled run keeps the
    // choices it has not finished; `library` must outlive the run.
    QCoro::Task<> runExistingScreenshotNaming(std::function<QList<QUrl>()> folders,
                                              sources::RenamedScreenshotHandling& library,
                                              CancellationToken token = {});

    // The selected folders from the stored bookmarks (the Desktop's first), without duplicates.
    void reloadSelectedFolders();
    // Adds the folders that are not selected yet, all or nothing: false, and nothing stored, when one
    // of them cannot be bookmarked.
    bool addFolders(const QList<QUrl>& folders);
    // Also drops the folder's naming choices.
    void removeFolder(const QUrl& folder);
    void saveFolderBookmarks();

    // Before the complete reset: forgets the stored choices and blocks scripting again.
    QCoro::Task<> prepareForCompleteReset();

Q_SIGNALS:
    void isOnboardingCompletedChanged(bool completed);
    void currentStepChanged(ui::OnboardingStep step);
    void captureCopiedImagesChanged(bool capture);
    void selectedScreenshotFoldersChanged();
    void existingNamingFoldersChanged();
    void isRunningExistingNamingChanged(bool running);
    void availableStepsChanged();

private:
    void setOnboardingCompleted(bool completed);
    void setExistingNamingFolders(QMap<QString, QDateTime> folders);
    void storeExistingNamingFolders();
    void setRunningExistingNaming(bool running);
    void setSelectedFolders(QList<QUrl> folders, QList<QByteArray> bookmarks);
    void setHasAssistantClient(bool found);
    // Cancels a pending start-up task and starts the one that enables scripting on the next turn.
    void restartScriptingStartup();
    // Whether `file` belongs to `folder`'s run: no watched subfolder of it holds the file.
    bool shouldNameExistingScreenshot(const QUrl& file, const QUrl& folder,
                                      const std::function<QList<QUrl>()>& folders) const;

    Dependencies m_dependencies;
    bool m_isOnboardingCompleted = false;
    OnboardingStep m_currentStep = OnboardingStep::welcomeOverview;
    bool m_captureCopiedImages = false;
    QList<QUrl> m_selectedScreenshotFolders;
    QList<QByteArray> m_selectedFolderBookmarks;
    QMap<QString, QDateTime> m_existingNamingFolders;
    bool m_isRunningExistingNaming = false;
    bool m_hasAssistantClient = false;
    // Counts detections started; only the latest one's answer is applied.
    quint64 m_detectionGeneration = 0;
    std::shared_ptr<TaskHandle> m_appleScriptStartupTask;
};

} // namespace glimmerdeck::ui
