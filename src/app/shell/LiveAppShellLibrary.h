/*
 * Declares the AppShellLibrary that works on the real library objects. It holds them by reference,
 * and wraps the renamer in a small adapter so that the shell sees only the three renamer calls a
 * reset needs.
 */
#pragma once

#include "app/shell/AppShellLibrary.h"

#include <QPointer>

namespace glimmerdeck::naming {
// Forward declarations are enough here, as the classes below hold only references to these types.
class ScreenshotRenamer;
}
namespace glimmerdeck::processing {
class ScreenshotStateMachine;
}
namespace glimmerdeck::sources {
class ScreenshotLibrary;
class LibrarySession;
}

namespace glimmerdeck::app {

// The library side of the running app. The three objects outlive the shell (the composition root
// keeps them for the life of the process), as does the renamer.
class LiveAppShellLibrary final : public AppShellLibrary {
public:
    LiveAppShellLibrary(sources::LibrarySession& session, processing::ScreenshotStateMachine& stateMachine,
                        sources::ScreenshotLibrary& library, naming::ScreenshotRenamer& renamer);

    WorkCounts workCounts() const override;
    bool hasPendingWork() const override;
    void willSleep() override;
    void didWake() override;
    QStringList savedFolderPaths() const override;
    std::shared_ptr<TaskHandle> beginTerminationQuiesce() override;
    void prepareSessionForTermination() override;
    void setDestructiveResetQuiescing() override;
    std::shared_ptr<TaskHandle> cancelProcessingTask() override;
    void prepareSessionForReset() override;
    std::shared_ptr<TaskHandle> resetPersistenceBarrierTask() const override;
    // Never null in this implementation, though the interface allows it. The pointer leads into
    // this object, so it is valid only as long as the object lives.
    Renamer* renamer() override { return &m_renamer; }

private:
    // Fits the concrete renamer to the interface's Renamer, keeping only a reference to it.
    class LiveRenamer final : public Renamer {
    public:
        explicit LiveRenamer(naming::ScreenshotRenamer& renamer) : m_renamer(renamer) {}
        void requestStop() override;
        bool isApplying() const override;
        void resetAutomaticNaming() override;

    private:
        naming::ScreenshotRenamer& m_renamer;
    };

    sources::LibrarySession& m_session;
    processing::ScreenshotStateMachine& m_stateMachine;
    sources::ScreenshotLibrary& m_library;
    // Held by value and built once in the constructor, so each renamer() call answers the same
    // adapter.
    LiveRenamer m_renamer;
};

} // namespace glimmerdeck::app
