/*
 * Checks that deleting photo assets moves their files to the freedesktop trash, writes their info
 * records and updates the library index. The fixture keeps library, thumbnails and trash under a
 * temporary root. Each test adds images, makes a provider, fetches the assets and passes them to
 * deleteAssets, then waits on Completions, because the result arrives on another thread. Only
 * after that does it inspect the files, the index and the observer calls. Failures, name clashes,
 * empty changes and repeated items are covered too.
 */
#include "platform/photos/LivePhotoAssetProvider.h"

#include "platform/imagesource/ImageSource.h"
#include "platform/photos/FreedesktopTrash.h"
#include "platform/photos/PhotoLibraryIndex.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace glimmerdeck::platform::deletion_test {
namespace {

namespace t = glimmerdeck::test;

// The completions of deleteAssets calls, with the thread each came on.
class Completions {
public:
    struct Completion {
        bool success = false;
        std::optional<PhotoRequestError> error;
        QThread* thread = nullptr;
    };

    // The returned function refers to this object, which must therefore live until the completion
    // has come. The tests ensure it by waiting in first() before they leave the scope.
    PhotoAssetProvider::ChangeCompletion handler() {
        return [this](bool success, std::optional<PhotoRequestError> error) {
            const std::lock_guard lock(m_mutex);
            m_completions.push_back({success, std::move(error), QThread::currentThread()});
            m_changed.notify_all();
        };
    }
    // The first completion once it came (a safety bound fails a change that never ends).
    Completion first() {
        std::unique_lock lock(m_mutex);
        const bool came = m_changed.wait_for(lock, std::chrono::minutes(1), [&] { return !m_completions.empty(); });
        EXPECT_TRUE(came) << "the change never completed";
        // The copy is made under the lock. After a timeout the default value has success false, so
        // a test that expects success fails on that as well.
        return came ? m_completions.front() : Completion{};
    }
    std::size_t count() {
        const std::lock_guard lock(m_mutex);
        return m_completions.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Completion> m_completions;
};

// The count is atomic because the notification may arrive on another thread than the one reading
// it.
class CountingObserver final : public PhotoLibraryChangeObserver {
public:
    void photoLibraryDidChange() override { ++m_calls; }
    int calls() const { return m_calls.load(); }

private:
    std::atomic<int> m_calls{0};
};

class LivePhotoAssetProviderDeletionTest : public t::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(library()));
    }
    QString library() const { return path(QStringLiteral("Screenshots")); }
    QString libraryFile(const QString& relative) const { return library() + QLatin1Char('/') + relative; }
    QString trash() const { return path(QStringLiteral("data/Trash")); }
    QString trashed(const QString& name) const { return trash() + QStringLiteral("/files/") + name; }
    QString info(const QString& name) const { return trash() + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"); }
    // A trash that was never created gives an empty list, not an error.
    QStringList infoFiles() const { return QDir(trash() + QStringLiteral("/info")).entryList(QDir::Files); }

    // The provider as the app makes it: its trash is the home trash of the (temporary) XDG data folder.
    std::unique_ptr<LivePhotoAssetProvider> makeProvider() const {
        return std::make_unique<LivePhotoAssetProvider>(
            library(), path(QStringLiteral("thumbnails")),
            [](const QByteArray& data, int maxPixelSize) { return ImageSource::fromData(data).createThumbnail(maxPixelSize, true); });
    }
    void addImage(const QString& relative) {
        // Creates the image's own folder first, so a relative path such as "2024/100% done.png"
        // works.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(libraryFile(relative)).path()));
        t::writeImage(t::twoToneImage(30, 20), libraryFile(relative));
    }
    static QByteArray read(const QString& file) {
        QFile in(file);
        // An unreadable or absent file reads as empty, so comparing it with expected content fails
        // without a separate existence check.
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    static QStringList listedPaths(const LivePhotoAssetProvider& provider) {
        QStringList paths;
        for (const PhotoAsset& asset : provider.fetchAssets(PhotoAssetQuery::screenshots())) paths << asset.relativePath;
        // Sorted so that the comparisons don't depend on the order in which the provider lists
        // assets.
        paths.sort();
        return paths;
    }
    // Builds the identifiers with the index's own function. Items the index doesn't know are left
    // out of the result, so the tests check its size before relying on it.
    static std::vector<PhotoAsset> fetched(const LivePhotoAssetProvider& provider, const QStringList& relativePaths) {
        std::vector<QString> ids;
        for (const QString& relative : relativePaths) ids.push_back(PhotoLibraryIndex::localIdentifier(relative));
        return provider.fetchAssets(ids);
    }
};

// In one change, whether or not a watch reports the folder's changes: the files go to the trash with
// their info, the index stops listing them before the completion, and the observers hear of it once.
TEST_F(LivePhotoAssetProviderDeletionTest, ItemsGoToTheTrashInOneChangeAndLeaveTheIndex) {
    for (const bool watched : {false, true}) {
        SCOPED_TRACE(watched ? "watched" : "not watched");
        // Entries left from the first round would take the names, and the second round's files
        // would land under variants.
        QDir(trash()).removeRecursively();
        addImage(QStringLiteral("Shot 1.png"));
        addImage(QStringLiteral("2024/100% done.png"));
        addImage(QStringLiteral("kept.png"));
        auto provider = makeProvider();
        provider->followFolderChanges(watched);
        CountingObserver observer;
        provider->registerChangeObserver(observer);
        const std::vector<PhotoAsset> doomed = fetched(*provider, {QStringLiteral("Shot 1.png"), QStringLiteral("2024/100% done.png")});
        ASSERT_EQ(doomed.size(), 2u);
        // Read before the deletion, to compare with the trashed copy afterwards.
        const QByteArray content = read(libraryFile(QStringLiteral("Shot 1.png")));

        // The deletion date has whole seconds only. A file trashed at 10:00:05.7 is recorded as
        // 10:00:05, which would be earlier than a start taken at 10:00:05.6, so the window is
        // widened by a second on each side.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        Completions completions;
        provider->deleteAssets(doomed, completions.handler());
        const Completions::Completion completion = completions.first();
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);

        EXPECT_TRUE(completion.success);
        EXPECT_FALSE(completion.error);
        EXPECT_NE(completion.thread, QThread::currentThread());
        EXPECT_EQ(listedPaths(*provider), QStringList{QStringLiteral("kept.png")});
        EXPECT_TRUE(fetched(*provider, {QStringLiteral("Shot 1.png")}).empty());
        EXPECT_EQ(read(trashed(QStringLiteral("Shot 1.png"))), content);
        // The trash is flat: the file from the 2024 folder lies directly in files, and only the
        // Path in its info record tells where it came from.
        EXPECT_TRUE(QFileInfo::exists(trashed(QStringLiteral("100% done.png"))));
        EXPECT_FALSE(QFileInfo::exists(libraryFile(QStringLiteral("Shot 1.png"))));

        // Slashes are kept and other special bytes are percent-encoded, so a space becomes %20 and
        // the percent sign in "100% done.png" becomes %25.
        const QString expectedRoot = QString::fromLatin1(QFile::encodeName(QFileInfo(library()).absoluteFilePath()).toPercentEncoding("/"));
        // Anchored at both ends, so the record must hold exactly these three lines. The dot
        // doesn't match a line break, which keeps the captured path to one line.
        const QRegularExpression format(
            QStringLiteral("^\\[Trash Info\\]\\nPath=(.*)\\nDeletionDate=(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)\\n$"));
        const struct {
            QString name;
            QString path;
        } records[] = {{QStringLiteral("Shot 1.png"), QStringLiteral("/Shot%201.png")},
                       {QStringLiteral("100% done.png"), QStringLiteral("/2024/100%25%20done.png")}};
        for (const auto& record : records) {
            const QRegularExpressionMatch match = format.match(QString::fromUtf8(read(info(record.name))));
            ASSERT_TRUE(match.hasMatch()) << record.name.toStdString();
            EXPECT_EQ(match.captured(1), expectedRoot + record.path);
            // The text has no time zone and is parsed as local time, like the two bounds.
            const QDateTime date = QDateTime::fromString(match.captured(2), Qt::ISODate);
            EXPECT_TRUE(date >= before && date <= after) << match.captured(2).toStdString();
        }

        provider.reset(); // waits for the provider's tasks: a late change call would show below
        // In the watched round the folder watch can see the same files disappear, and that must
        // not lead to a second call for one change.
        EXPECT_EQ(observer.calls(), 1);
        EXPECT_EQ(completions.count(), 1u);
        // Gives the second round an empty library, so that its listing again holds only what it
        // adds.
        QDir(library()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(library()));
    }
}

TEST_F(LivePhotoAssetProviderDeletionTest, ANameTakenInTheTrashGetsAVariantAndTheEarlierEntryStays) {
    ASSERT_TRUE(QDir().mkpath(trash() + QStringLiteral("/files")));
    ASSERT_TRUE(QDir().mkpath(trash() + QStringLiteral("/info")));
    // The earlier entry has both its file and its info record, as a complete trash entry does,
    // with content and origin that differ from the new one.
    QFile earlier(trashed(QStringLiteral("Shot.png")));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
    earlier.close();
    QFile earlierInfo(info(QStringLiteral("Shot.png")));
    ASSERT_TRUE(earlierInfo.open(QIODevice::WriteOnly));
    earlierInfo.write("[Trash Info]\nPath=/elsewhere/Shot.png\nDeletionDate=2020-01-01T00:00:00\n");
    earlierInfo.close();
    addImage(QStringLiteral("Shot.png"));
    auto provider = makeProvider();

    Completions completions;
    provider->deleteAssets(fetched(*provider, {QStringLiteral("Shot.png")}), completions.handler());

    EXPECT_TRUE(completions.first().success);
    EXPECT_EQ(read(trashed(QStringLiteral("Shot.png"))), "earlier");
    EXPECT_TRUE(read(info(QStringLiteral("Shot.png"))).contains("/elsewhere/Shot.png"));
    // The number goes before the extension, so the variant still ends in .png. Its info record
    // takes the variant's name, while its Path keeps the original one.
    EXPECT_TRUE(QFileInfo::exists(trashed(QStringLiteral("Shot.2.png"))));
    EXPECT_TRUE(read(info(QStringLiteral("Shot.2.png"))).contains("/Screenshots/Shot.png\n"));
    EXPECT_TRUE(listedPaths(*provider).isEmpty());
}

// The change stops at the first item that cannot go: what went before stays in the trash, what comes
// after stays in the library, and no info file is left without its file.
TEST_F(LivePhotoAssetProviderDeletionTest, AnItemWhoseFileVanishedFailsTheChangeAndLeavesNothingHalfDone) {
    for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) addImage(QString::fromLatin1(name));
    auto provider = makeProvider();
    const std::vector<PhotoAsset> items =
        fetched(*provider, {QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("c.png"), QStringLiteral("d.png")});
    ASSERT_EQ(items.size(), 4u);
    // Removed only after the fetch, so the change receives an asset that was valid when listed but
    // whose file is gone.
    ASSERT_TRUE(QFile::remove(libraryFile(QStringLiteral("b.png"))));

    Completions completions;
    provider->deleteAssets(items, completions.handler());
    const Completions::Completion completion = completions.first();

    EXPECT_FALSE(completion.success);
    ASSERT_TRUE(completion.error);
    EXPECT_EQ(completion.error->domain, PhotoRequestError::libraryDomain);
    EXPECT_EQ(completion.error->code, LivePhotoAssetProvider::notTrashedCode);
    // Of the four items, a.png is the one already moved, b.png is the one named, and c.png and
    // d.png are the two not deleted.
    EXPECT_EQ(completion.error->description,
              QStringLiteral("\"b.png\" is no longer in the library. 1 item already moved to the Trash stays there. "
                             "2 other items were not deleted."));
    EXPECT_FALSE(completion.error->description.contains(library())) << "no path in what may be logged";
    // A record for b.png here would describe a file that isn't in the trash.
    EXPECT_EQ(infoFiles(), QStringList{QStringLiteral("a.png.trashinfo")});
    EXPECT_TRUE(QFileInfo::exists(trashed(QStringLiteral("a.png"))));
    // b.png leaves the listing too, although the change failed, because its file no longer exists.
    EXPECT_EQ(listedPaths(*provider), (QStringList{QStringLiteral("c.png"), QStringLiteral("d.png")}));
}

TEST_F(LivePhotoAssetProviderDeletionTest, AFileThatCannotBeTrashedNamesItselfAndTheReason) {
    addImage(QStringLiteral("shot.png"));
    auto provider = makeProvider();
    const std::vector<PhotoAsset> items = fetched(*provider, {QStringLiteral("shot.png")});
    ASSERT_EQ(items.size(), 1u);
    // The trash cannot be made: a plain file sits where its folder would go.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(trash()).path()));
    // A plain file here makes creating anything below it fail with the "not a directory" error
    // expected further down.
    QFile blocker(trash());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    Completions completions;
    provider->deleteAssets(items, completions.handler());
    const Completions::Completion completion = completions.first();

    EXPECT_FALSE(completion.success);
    ASSERT_TRUE(completion.error);
    EXPECT_EQ(completion.error->domain, PhotoRequestError::libraryDomain);
    // The reason is taken from the standard library at run time, because its wording depends on
    // the platform.
    EXPECT_EQ(completion.error->description,
              QStringLiteral("\"shot.png\" could not be moved to the Trash: ") +
                  QString::fromStdString(std::make_error_code(std::errc::not_a_directory).message()) + QLatin1Char('.'));
    // Nothing was moved, so the item must still be listed.
    EXPECT_EQ(listedPaths(*provider), QStringList{QStringLiteral("shot.png")});
}

TEST_F(LivePhotoAssetProviderDeletionTest, AnEmptyChangeSucceedsAndTheSameItemTwiceGoesOnce) {
    addImage(QStringLiteral("shot.png"));
    auto provider = makeProvider();
    Completions empty;
    // Even with nothing to do the completion has to come, or a caller waiting for it would hang.
    provider->deleteAssets({}, empty.handler());
    EXPECT_TRUE(empty.first().success);

    const std::vector<PhotoAsset> item = fetched(*provider, {QStringLiteral("shot.png")});
    ASSERT_EQ(item.size(), 1u);
    Completions twice;
    // Handled one after the other, the second copy would find its file gone and fail the change as
    // in the vanished-file test. The single info record below shows that the item went to the
    // trash once.
    provider->deleteAssets({item.front(), item.front()}, twice.handler());
    const Completions::Completion completion = twice.first();
    EXPECT_TRUE(completion.success);
    EXPECT_FALSE(completion.error);
    EXPECT_EQ(infoFiles(), QStringList{QStringLiteral("shot.png.trashinfo")});
}

} // namespace
} // namespace glimmerdeck::platform::deletion_test
