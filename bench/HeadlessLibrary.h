#pragma once

#include "IdleMachineServices.h"

#include "core/Executor.h"
#include "core/TaskHandle.h"
#include "library/ViewMode.h"
#include "processing/PersistentCustomAssetFailureRegistry.h"
#include "sources/BookmarkHelper.h"
#include "sources/IngestionCoordinator.h"
#include "sources/LibrarySearchEngine.h"
#include "sources/LibrarySession.h"
#include "sources/LiveStartupBrowseReader.h"
#include "sources/ScreenshotLibrary.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThreadPool>

#include <memory>

namespace glimmerdeck::bench {

class NoSearchEngine final : public sources::LibrarySearchEngine {
public:
    void resetMetadataCache() override {}
    void resetRetrievalCoordinator() override {}
    void resetCorpusIndex() override {}
    QCoro::Task<library::ScreenshotSourceSet> visualSearch(QString, int) override {
        co_return library::ScreenshotSourceSet();
    }
    QCoro::Task<QList<std::pair<library::ScreenshotSource, std::optional<float>>>>
    semanticCandidates(QString, int, std::optional<QList<library::ScreenshotSource>>) override {
        co_return {};
    }
    QCoro::Task<QList<library::SearchResult>> lexicalSearchResults(QStringList, QList<library::ScreenshotSource>,
                                                                   int) override {
        co_return {};
    }
};

// The library side of the app with no window, as the composition root wires it, with `folder` saved:
// the real library, ingestion coordinator and session over a state machine whose models never become
// ready, so that every screenshot handed to it waits in its queue. With `startupBrowse` the launch
// builds its startup previews and saves the window's first page.
struct HeadlessLibrary {
    // `folder`, when given, is saved as a watched folder.
    explicit HeadlessLibrary(const QString& folder = {},
                             std::shared_ptr<sources::LiveStartupBrowseReader> startupBrowse = nullptr)
        : startupBrowse(std::move(startupBrowse)) {
        if (folder.isEmpty()) return;
        settings->setDataList(sources::ScreenshotLibrary::savedFolderBookmarksKey,
                              {sources::BookmarkHelper::folderBookmarkData(QUrl::fromLocalFile(folder))});
    }
    ~HeadlessLibrary() {
        if (launch && !launch->isFinished()) launch->cancel();
        session.prepareForTermination();
        // Listings sent to the pool end, and their main-thread resumptions find their owners gone.
        for (int round = 0; round < 20; ++round) {
            glimmerdeck::Executor::sharedPool()->waitForDone();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }

    // Starts the sources, then the launch, as the app does when it starts.
    void startLaunch() {
        session.startSourcesIfNeeded();
        launch = TaskHandle::start([this](CancellationToken token) {
            return session.launch(true, library::ViewMode::allScreenshots(), std::nullopt, {}, std::move(token));
        });
    }
    bool hasLaunched() const { return launch && launch->isFinished(); }
    std::size_t queued() const { return machine.ledger->pendingAssets.size(); }

    static sources::ScreenshotLibrary::Dependencies libraryDependencies(std::shared_ptr<Settings> settings) {
        sources::ScreenshotLibrary::Dependencies made;
        made.settings = std::move(settings);
        return made;
    }
    static sources::IngestionCoordinator::Dependencies ingestionDependencies(std::shared_ptr<Settings> settings) {
        sources::IngestionCoordinator::Dependencies made;
        made.settings = std::move(settings);
        return made;
    }
    sources::LibrarySession::Dependencies sessionDependencies() const {
        sources::LibrarySession::Dependencies made;
        made.settings = settings;
        made.failureRegistry =
            std::make_shared<processing::PersistentCustomAssetFailureRegistry>(*settings, Clock::system());
        made.startupBrowse = startupBrowse;
        made.startupPresentation = startupBrowse;
        return made;
    }

    QTemporaryDir home;
    bench::IdleStateMachine machine;
    std::shared_ptr<Settings> settings = std::make_shared<Settings>(home.filePath(QStringLiteral("app.ini")));
    std::shared_ptr<sources::LiveStartupBrowseReader> startupBrowse;
    sources::ScreenshotLibrary library{&machine.machine, libraryDependencies(settings)};
    NoSearchEngine searchEngine;
    sources::IngestionCoordinator ingestion{library, ingestionDependencies(settings)};
    sources::LibrarySession session{library, machine.machine, searchEngine, ingestion, sessionDependencies()};
    std::shared_ptr<TaskHandle> launch;
};


} // namespace glimmerdeck::bench
