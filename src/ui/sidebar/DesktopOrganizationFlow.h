#pragma once

#include "core/Clock.h"
#include "core/TaskScope.h"
#include "sources/DesktopScreenshotOrganizer.h"
#include "ui/models/FolderViewModel.h"
#include "ui/sidebar/DesktopSetupState.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

namespace glimmerdeck::ui {

// The texts of the Desktop confirmation for a number of loose screenshots.
struct DesktopSetupConfirmation {
    QString title;
    QString intro;
    QString includeText;  // beside the "photo.stack" symbol
    QString moveText;     // beside the "folder" symbol
    QString note;
    QString cancelTitle;
    QString confirmTitle;

    bool operator==(const DesktopSetupConfirmation&) const = default;
};

// Turning the Desktop on as a library source: checks that the Desktop can be read, finds its loose
// screenshots, waits for the user's confirmation, moves them into "Desktop/Screenshots", adds the
// Desktop as a watched folder and reports the outcome as a status that clears itself 6 s later, or
// as a failure for the "Desktop" alert.
//
// Main thread only. Listing and moving run on the thread pool inside the organiser; the flow only
// applies their outcomes. Its tasks run in its own scope: destroying the flow cancels them (a move
// in progress stops after the current file) and waits for them, and nothing touches the state after
// a cancellation. stateChanged() is emitted only when the state really changed.
class DesktopOrganizationFlow final : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        // Adds the Desktop (and, when needed, its Screenshots folder) and reads the watched folders;
        // outlives the flow.
        FolderViewModel* folders = nullptr;
        // Times the clearing of a status.
        std::shared_ptr<Clock> clock = Clock::system();
        // Handed to every add of a folder.
        FolderViewModel::Completion onFolderAdded;
        // Handed to the add of the Desktop only.
        FolderViewModel::AlreadyImported onFolderAlreadyAdded;
    };

    static constexpr Nanoseconds statusDuration = std::chrono::seconds(6);

    // The failures of the access check, of the moves (other than a "Screenshots" file in the way) and
    // of an add that left the Desktop unwatched with nothing moved.
    static QString accessUnavailableText();
    static QString organizeRetryText();
    static QString addFailedText();

    explicit DesktopOrganizationFlow(Dependencies dependencies, QObject* parent = nullptr);
    ~DesktopOrganizationFlow() override;

    const DesktopSetupState& state() const { return m_state; }

    // The Desktop switch turned on. Ignored while the flow checks access or organises; otherwise the
    // state becomes requesting (keeping its status) and the access check starts. Returns at once.
    void startDesktopSetup();
    // The confirmation's Cancel, or its dismissal by any other means: confirming becomes idle with
    // its status. Any other state stays.
    void cancelDesktopSetup();
    // The confirmation's default button: confirming becomes organizing and the organisation starts.
    // Any other state stays.
    void confirmDesktopSetup();
    // The "Desktop" alert acknowledged or dismissed: failed becomes idle with its status. Any other
    // state stays.
    void acknowledgeDesktopFailure();
    // Removes the status of that generation from the current state; finished becomes idle.
    void clearDesktopStatus(const QUuid& generation);

    static DesktopSetupConfirmation desktopSetupConfirmation(qsizetype candidateCount);
    using OrganizerResult = sources::DesktopScreenshotOrganizer::Result;
    // "Desktop enabled · …" for the outcome of the moves; none: there was nothing to move.
    static QString finishedStatusText(const std::optional<OrganizerResult>& result);
    // The failure when the Desktop is not watched after the add.
    static QString notAddedText(const std::optional<OrganizerResult>& result);

Q_SIGNALS:
    void stateChanged();

private:
    QCoro::Task<> checkDesktopAccess(CancellationToken token);
    QCoro::Task<> organizeDesktop(DesktopSetup setup, CancellationToken token);
    QCoro::Task<> clearAfterDelay(QUuid generation, CancellationToken token);
    void finishDesktopSetup(const QString& text);
    void fail(const QString& text, DesktopSetupState::Status status);
    void setState(DesktopSetupState state);
    // Some watched folder is the Desktop the user's folder settings name now.
    bool isDesktopWatched() const;
    bool isCoveredByWatchedFolder(const QUrl& folder) const;

    Dependencies m_dependencies;
    DesktopSetupState m_state;
    TaskScope m_scope; // last: its tasks end before the state they touch
};

} // namespace glimmerdeck::ui
