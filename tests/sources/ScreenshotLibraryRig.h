#pragma once

#include "core/NotificationCenter.h"
#include "core/Settings.h"
#include "core/VirtualClock.h"
#include "library/CustomAsset.h"
#include "library/PhotosAsset.h"
#include "support/EventLoopWait.h"
#include "support/LoggedTempRootTest.h"
#include "sources/ScreenshotLibrary.h"

#include <QDateTime>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <vector>

namespace glimmerdeck::sources::rigs {

inline QDateTime at(qint64 secondsSince1970) { return QDateTime::fromSecsSinceEpoch(secondsSince1970, QTimeZone::utc()); }

// A file screenshot with the given dates and size; nothing is read from disk.
inline library::ScreenshotSource fileAt(const QString& path, std::optional<qint64> createdAt, qint64 size = 100) {
    const std::optional<QDateTime> date = createdAt ? std::optional(at(*createdAt)) : std::nullopt;
    return library::ScreenshotSource(library::CustomAsset(path, QUrl::fromLocalFile(path), date, size, date));
}

inline library::ScreenshotSource photoAt(const QString& localIdentifier, std::optional<qint64> createdAt) {
    library::PhotosAsset asset;
    asset.localIdentifier = localIdentifier;
    if (createdAt) asset.creationDate = at(*createdAt);
    return library::ScreenshotSource(asset);
}

inline library::ScreenshotSourceSet setOf(const std::vector<library::ScreenshotSource>& sources) {
    library::ScreenshotSourceSet set;
    for (const auto& source : sources) set.append(source);
    return set;
}

inline QStringList idsOf(const library::ScreenshotSourceSet& sources) {
    QStringList ids;
    for (const auto& source : sources) ids << source.id();
    return ids;
}

// A library over a temporary root: its own settings file, naming off, a virtual clock; every log
// line kept. `machine` is none unless a test gives one.
class ScreenshotLibraryTest : public glimmerdeck::test::LoggedTempRootTest {
protected:
    void SetUp() override {
        LoggedTempRootTest::SetUp();
        settings = std::make_shared<Settings>(path(QStringLiteral("library.ini")));
    }
    void TearDown() override {
        // A watcher's rescan waits on the virtual clock: it ends with the watching, not with the library.
        if (screenshotLibrary) screenshotLibrary->folderImportCoordinator().stopAllWatching();
        screenshotLibrary.reset();
        glimmerdeck::test::drainBackgroundWork();
        LoggedTempRootTest::TearDown();
    }

    // `adjust` adds what a test needs beyond the settings and the clock.
    ScreenshotLibrary& makeLibrary(processing::ScreenshotStateMachine* machine = nullptr,
                                   const std::function<void(ScreenshotLibrary::Dependencies&)>& adjust = {}) {
        ScreenshotLibrary::Dependencies dependencies;
        dependencies.settings = settings;
        dependencies.clock = clock;
        if (adjust) adjust(dependencies);
        screenshotLibrary = std::make_unique<ScreenshotLibrary>(machine, std::move(dependencies));
        return *screenshotLibrary;
    }

    // Every notification of `name` posted on the default centre while the test runs.
    std::vector<Notification>& observe(const QString& name) {
        auto& received = notifications.emplace_back(std::make_unique<std::vector<Notification>>());
        std::vector<Notification>* sink = received.get();
        observations.push_back(NotificationCenter::defaultCenter().addObserver(
            name, nullptr, &observerContext, [sink](const Notification& notification) { sink->push_back(notification); }));
        return *sink;
    }

    qsizetype logged(const QString& message) const { return logMessages().count(message); }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<Settings> settings;
    std::unique_ptr<ScreenshotLibrary> screenshotLibrary;
    QObject observerContext;
    std::vector<std::unique_ptr<std::vector<Notification>>> notifications;
    std::vector<NotificationObservation> observations;
};

} // namespace glimmerdeck::sources::rigs
