#pragma once

#include "core/NotificationCenter.h"
#include "core/Settings.h"
#include "core/VirtualClock.h"
#include "library/AppNotifications.h"
#include "library/CanonicalFileURL.h"
#include "naming/ScreenshotRenamer.h"
#include "sources/BookmarkHelper.h"
#include "sources/FolderKey.h"
#include "sources/ScreenshotLibrary.h"
#include "support/EventLoopWait.h"
#include "support/LoggedTempRootTest.h"
#include "support/TestImages.h"
#include "ui/models/FolderViewModel.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QObject>

#include <memory>

#include <gtest/gtest.h>

namespace glimmerdeck::ui::test {

// Remembers every batch of screenshots handed over for registration with semantic search.
class RecordingAssetRegistrar final : public sources::ImportedAssetRegistering {
public:
    QCoro::Task<> registerAssets(QList<library::ScreenshotSource> screenshots) override {
        batches.append(std::move(screenshots));
        co_return;
    }
    QList<QList<library::ScreenshotSource>> batches;
};

// The library and the folder view model over real folders in the test's temporary root, with their
// own settings file, a renamer whose titles come from `title`, and the virtual clock for the folder
// watching's debounce. "WatchedFolderMissing" paths are collected in `missingPaths`.
class LibraryViewModelRig : public glimmerdeck::test::LoggedTempRootTest {
protected:
    void SetUp() override {
        LoggedTempRootTest::SetUp();
        defaults = std::make_shared<Settings>(path(QStringLiteral("defaults.ini")));
        createViewModels();
        missingObservation = NotificationCenter::defaultCenter().addObserver(
            library::AppNotification::watchedFolderMissing, nullptr, &context, [this](const Notification& notification) {
                missingPaths.append(notification.userInfo.value(library::AppNotificationKey::path).toString());
            });
    }
    void TearDown() override {
        missingObservation.reset();
        destroyViewModels();
        LoggedTempRootTest::TearDown();
    }
    // A fresh start of the view models with empty defaults, for the next case of a table.
    void rebuild() {
        destroyViewModels();
        defaults->clear();
        missingPaths.clear();
        registrar->batches.clear();
        createViewModels();
    }
    void createViewModels() {
        renamer = std::make_unique<naming::ScreenshotRenamer>(
            defaults, [this](QUrl, CancellationToken) -> QCoro::Task<QString> {
                QString answer = title;
                co_return answer;
            }, clock);
        sources::ScreenshotLibrary::Dependencies dependencies;
        dependencies.settings = defaults;
        dependencies.clock = clock;
        dependencies.windowContext = windowContext;
        dependencies.assetRegistrar = registrar;
        dependencies.hooks = renamer->libraryHooks();
        photoLibrary = std::make_unique<sources::ScreenshotLibrary>(nullptr, dependencies);
        folders = std::make_unique<FolderViewModel>(*photoLibrary);
    }
    void destroyViewModels() {
        folders.reset();
        if (photoLibrary) photoLibrary->folderImportCoordinator().stopAllWatching();
        glimmerdeck::test::drainBackgroundWork();
        photoLibrary.reset();
        renamer.reset();
        glimmerdeck::test::drainBackgroundWork();
    }

    QString makeFolder(const QString& relative) {
        EXPECT_TRUE(QDir().mkpath(path(relative)));
        return path(relative);
    }
    // The folder as a resolved bookmark names it: canonical, ending in "/".
    QUrl folderURL(const QString& relative) const {
        return QUrl::fromLocalFile(library::canonicalFilePath(path(relative)) + QStringLiteral("/"));
    }
    QByteArray bookmarkOf(const QString& relative) {
        return sources::BookmarkHelper::folderBookmarkData(QUrl::fromLocalFile(makeFolder(relative)));
    }
    void setDesktop(const QString& relative) {
        defaults->setData(sources::ScreenshotLibrary::desktopFolderBookmarkKey, bookmarkOf(relative));
        defaults->setString(sources::ScreenshotLibrary::desktopFolderPathKey, path(relative));
    }
    void writeScreenshot(const QString& relative) {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(8, 8), path(relative), "png");
    }
    // Moved away and replaced by a new folder of the same name: its bookmarks are stale.
    void replaceFolder(const QString& relative) {
        ASSERT_TRUE(QDir().rename(path(relative), path(relative + QStringLiteral(".moved"))));
        makeFolder(relative);
    }
    QList<QUrl> watchedKeys() {
        QList<QUrl> keys;
        for (const auto& [key, watcher] : photoLibrary->folderImportCoordinator().watchers) keys.append(key);
        return keys;
    }
    // The folder chooser on screen, once one shows; none when none came.
    static QFileDialog* shownFolderChooser() {
        QFileDialog* found = nullptr;
        EXPECT_TRUE(glimmerdeck::test::waitUntil([&found] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) found = dialog;
            }
            return found != nullptr;
        }));
        return found;
    }
    static library::ScreenshotSource fileAsset(const QString& filePath) {
        return library::CustomAsset(QUrl::fromLocalFile(filePath));
    }

    std::shared_ptr<Settings> defaults;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(QDateTime::currentDateTimeUtc());
    sources::ActiveWindowCaptureService* windowContext = nullptr;
    QString title = QStringLiteral("Quarterly revenue chart");
    std::unique_ptr<naming::ScreenshotRenamer> renamer;
    std::shared_ptr<RecordingAssetRegistrar> registrar = std::make_shared<RecordingAssetRegistrar>();
    std::unique_ptr<sources::ScreenshotLibrary> photoLibrary;
    std::unique_ptr<FolderViewModel> folders;
    QStringList missingPaths;

private:
    QObject context;
    NotificationObservation missingObservation;
};

} // namespace glimmerdeck::ui::test
