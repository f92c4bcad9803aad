/*
 * Checks the folder scan that finds screenshot files, through its three walks: a full scan, a
 * count, and a walk that keeps only the newest files. The fixture fills a folder with items the
 * scan must accept or refuse, and the tests compare the canonical paths found with the expected
 * ones. Each walk also reports whether it was complete, which a cutoff date, a cancellation, or a
 * missing or unreadable folder turns false. Further tests cover how a file is dated, what the log
 * may reveal, names that aren't valid UTF-8, and the test for a path lying within a folder.
 */
#include "core/FileNameCodec.h"
#include "library/CanonicalFileURL.h"
#include "logging/LogPrivacyRedactor.h"
#include "platform/fileattributes/FileAttributes.h"
#include "sources/DesktopScreenshotScanner.h"
#include "sources/FolderKey.h"
#include "sources/ScreenshotLibrary.h"
#include "support/LoggerHarness.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmerdeck::sources {
namespace {

// A set drops order and duplicates, so a test that cares about either must also check the size or
// compare lists.
QSet<QString> idSetOf(const library::ScreenshotSourceSet& sources) {
    QSet<QString> ids;
    for (const library::ScreenshotSource& source : sources) ids.insert(source.id());
    return ids;
}

class DesktopScreenshotScannerTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        logs = std::make_unique<test::LoggerHarness>(
            paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
        // A folder of every kind of item the scan meets.
        QDir().mkpath(path(QStringLiteral("shots/sub")));
        // The file put in here has an ordinary name, so it is left out only if the scan skips
        // hidden folders as a whole.
        QDir().mkpath(path(QStringLiteral("shots/.cache")));
        const QImage image = test::twoToneImage(8, 6);
        test::writeImage(image, path(QStringLiteral("shots/a.png")));
        test::writeImage(image, path(QStringLiteral("shots/sub/b.jpg")));
        test::writeImage(image, path(QStringLiteral("shots/.hidden.png")));
        test::writeImage(image, path(QStringLiteral("shots/.cache/c.png")));
        // Four files here should be found: a.png, sub/b.jpg, this one and damaged.png. Adding
        // another visible image changes the totals that several tests expect.
        test::writeBytes(path(QStringLiteral("shots/noextension")), test::pngBytes(image));
        test::writeBytes(path(QStringLiteral("shots/damaged.png")), QByteArray("not really a png"));
        // Holds a real PNG under an unknown extension. It must be left out, because content is
        // looked at only when a name has no extension at all.
        test::writeBytes(path(QStringLiteral("shots/png-inside.xyz")), test::pngBytes(image));
        test::writeBytes(path(QStringLiteral("shots/notes.txt")), QByteArray("notes"));
        test::writeBytes(path(QStringLiteral("shots/README")), QByteArray("plain words without a format"));
        test::writeImage(image, path(QStringLiteral("elsewhere.png")));
        // Both link targets are real images outside the scanned folder, so following either link
        // would add a fifth file.
        QFile::link(path(QStringLiteral("elsewhere.png")), path(QStringLiteral("shots/link.png")));
        QDir().mkpath(path(QStringLiteral("outside")));
        test::writeImage(image, path(QStringLiteral("outside/d.png")));
        QFile::link(path(QStringLiteral("outside")), path(QStringLiteral("shots/linked-folder")));
    }
    void TearDown() override {
        // The harness was built from the base class's paths(), so it is released before the base
        // tears down.
        logs.reset();
        TempRootTest::TearDown();
    }
    // The scan's ids are canonical paths. Expected values go through the same function, or they
    // would differ wherever the temporary root is reached through a link.
    QString canonical(const QString& relative) const { return library::canonicalFilePath(path(relative)); }
    QUrl folder() const { return QUrl::fromLocalFile(path(QStringLiteral("shots"))); }

    std::unique_ptr<test::LoggerHarness> logs;
    DesktopScreenshotScanner scanner;
};

TEST_F(DesktopScreenshotScannerTest, CollectsVisibleImageFilesByTheirNamedTypeAndNeverFollowsLinks) {
    const auto result = scanner.scanFolder(folder());
    EXPECT_TRUE(result.isComplete);
    // Typed by name without reading (damaged.png); sniffed only without an extension.
    const QSet<QString> expected{canonical(QStringLiteral("shots/a.png")), canonical(QStringLiteral("shots/sub/b.jpg")),
                                 canonical(QStringLiteral("shots/noextension")),
                                 canonical(QStringLiteral("shots/damaged.png"))};
    EXPECT_EQ(idSetOf(result.sources), expected);
    // The set comparison above would hide a file reported twice; the size doesn't.
    EXPECT_EQ(result.sources.size(), 4u);

    const auto* a = [&]() -> const library::CustomAsset* {
        for (const auto& source : result.sources) {
            // The slash keeps a longer name that merely ends in "a.png" from matching.
            if (source.id().endsWith(QLatin1String("/a.png"))) return source.customAsset();
        }
        return nullptr;
    }();
    ASSERT_TRUE(a);
    // The file's attributes are read again separately, so the asset's size and dates are checked
    // against the file system and not against the scan's own figures.
    const auto attributes = platform::readFileAttributes(a->id);
    ASSERT_TRUE(attributes);
    EXPECT_EQ(a->url, QUrl::fromLocalFile(a->id));
    EXPECT_EQ(a->fileSize, attributes->size);
    EXPECT_EQ(a->contentModificationDate, attributes->modificationTime.toDateTime());
    EXPECT_EQ(a->creationDate.has_value(), attributes->birthTime.has_value());

    const auto count = scanner.countScreenshotFiles(folder());
    EXPECT_TRUE(count.isComplete);
    EXPECT_EQ(count.count, 4);
}

TEST_F(DesktopScreenshotScannerTest, CutoffKeepsFilesCreatedAtOrAfterItAndMakesTheScanIncomplete) {
    const auto birth = platform::readFileAttributes(path(QStringLiteral("shots/a.png")))->birthTime;
    if (!birth) GTEST_SKIP() << "the temporary folder's file system records no birth time";
    const QDateTime created = birth->toDateTime();

    // An hour ahead of now, the cutoff excludes every file just written. The result is incomplete
    // although no folder failed to open.
    const auto later = scanner.scanFolder(folder(), QDateTime::currentDateTimeUtc().addSecs(3600));
    EXPECT_TRUE(later.sources.isEmpty());
    EXPECT_FALSE(later.isComplete);

    // The cutoff equals the file's own birth time, so the file stays only while the comparison
    // includes equality.
    const auto atCreation = scanner.scanFolder(folder(), created);
    EXPECT_TRUE(idSetOf(atCreation.sources).contains(canonical(QStringLiteral("shots/a.png"))));
    EXPECT_FALSE(atCreation.isComplete);
}

TEST_F(DesktopScreenshotScannerTest, AFileDatesFromTheEarlierOfItsBirthAndModificationAsPhotoLibraryItemsDo) {
    // The extra 250 milliseconds make the date comparison below fail if the file's time is cut to
    // whole seconds.
    const QDateTime restored = QDateTime::fromMSecsSinceEpoch(1'577'880'000'250, QTimeZone::utc()); // 2020-01-01
    QDir().mkpath(path(QStringLiteral("dated")));
    const struct {
        const char* name;
        std::optional<QDateTime> modified; // none: as written
    } cases[] = {
        {"written.png", std::nullopt},
        {"restored.png", restored}, // a copy of a 2020 screenshot made just now
    };
    for (const auto& c : cases) {
        const QString file = path(QStringLiteral("dated/") + QLatin1String(c.name));
        test::writeImage(test::twoToneImage(8, 6), file);
        if (!c.modified) continue;
        QFile handle(file);
        // The file time can be set only through an open file. The birth time stays at the moment
        // of writing, so the modification date is now the earlier of the two.
        ASSERT_TRUE(handle.open(QIODevice::ReadWrite));
        ASSERT_TRUE(handle.setFileTime(*c.modified, QFileDevice::FileModificationTime));
    }
    const QUrl dated = QUrl::fromLocalFile(path(QStringLiteral("dated")));
    // One year after the restored date, the cutoff falls between the cases: the restored file
    // dates from 2020 and is dropped, while the one just written is kept.
    const QDateTime cutoff = restored.addYears(1);
    const QSet<QString> sinceCutoff = idSetOf(scanner.scanFolder(dated, cutoff).sources);
    // The same folder goes through the library's own scan as well, since both scans must date a
    // file alike or they would disagree about which files pass the cutoff.
    const QSet<QString> desktopSinceCutoff = idSetOf(ScreenshotLibrary::scanFolderForScreenshots(dated, false, cutoff));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("dated/") + QLatin1String(c.name));
        const auto attributes = platform::readFileAttributes(file);
        ASSERT_TRUE(attributes);
        // Without a set date the birth time is expected, or the modification time where the file
        // system records no birth.
        const QDateTime expected =
            c.modified ? *c.modified : attributes->birthTime.value_or(attributes->modificationTime).toDateTime();
        EXPECT_EQ(library::CustomAsset(QUrl::fromLocalFile(file)).creationDate, expected);
        EXPECT_EQ(sinceCutoff.contains(canonical(QStringLiteral("dated/") + QLatin1String(c.name))), !c.modified);
        EXPECT_EQ(desktopSinceCutoff.contains(canonical(QStringLiteral("dated/") + QLatin1String(c.name))), !c.modified);
    }
}

TEST_F(DesktopScreenshotScannerTest, MissingFolderGivesNothingIncompleteWithATokenInsteadOfThePath) {
    const QUrl missing = QUrl::fromLocalFile(path(QStringLiteral("missing")));
    const auto result = scanner.scanFolder(missing);
    EXPECT_TRUE(result.sources.isEmpty());
    EXPECT_FALSE(result.isComplete);
    const auto count = scanner.countScreenshotFiles(missing);
    EXPECT_EQ(count.count, 0);
    EXPECT_FALSE(count.isComplete);

    const QStringList lines = logs->messages();
    // The token is worked out again from the same URL, so it must come out the same each time. The
    // two messages are compared word for word, and rewording them in the scanner breaks this test.
    const QString token = LogPrivacyRedactor::folderToken(missing);
    EXPECT_TRUE(lines.contains(QStringLiteral("Scanning folder for screenshots: %1, cutoffDate: none").arg(token)));
    EXPECT_TRUE(lines.contains(QStringLiteral("Failed to create enumerator for folder: ") + token));
    // The folder's name is an ordinary word, so a log message that used "missing" in its own text
    // would fail here too.
    for (const QString& line : lines) EXPECT_FALSE(line.contains(QLatin1String("missing"))) << line.toStdString();
}

TEST_F(DesktopScreenshotScannerTest, CancelledScanIsIncomplete) {
    CancellationSource cancellation;
    // The token is cancelled before the scan begins, so the empty result doesn't depend on timing.
    cancellation.cancel();
    const auto result = scanner.scanFolder(folder(), std::nullopt, cancellation.token());
    EXPECT_TRUE(result.sources.isEmpty());
    EXPECT_FALSE(result.isComplete);
    EXPECT_FALSE(scanner.countScreenshotFiles(folder(), cancellation.token()).isComplete);
}

TEST_F(DesktopScreenshotScannerTest, UnreadableSubfolderMakesTheScanIncompleteButKeepsTheRest) {
    // Root can read a folder whatever its permissions, so the scan would meet no obstacle.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    QDir().mkpath(path(QStringLiteral("shots/locked")));
    QFile::setPermissions(path(QStringLiteral("shots/locked")), QFileDevice::Permissions());
    const auto result = scanner.scanFolder(folder());
    // The permissions come back before the checks, so the folder is accessible again for clean-up
    // whatever they find.
    QFile::setPermissions(path(QStringLiteral("shots/locked")), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                    QFileDevice::ExeOwner);
    EXPECT_FALSE(result.isComplete);
    EXPECT_EQ(result.sources.size(), 4u);
}

TEST_F(DesktopScreenshotScannerTest, NamesBeyondPlainASCIIAreFoundAsTheirDecodedPathsByTheWholeWalkAndTheNewestWalk) {
    const QImage image = test::twoToneImage(8, 6);
    const QByteArray folderBytes = QFile::encodeName(path(QStringLiteral("shots/sub")));
    // Accented, not UTF-8 at all, an upper-case extension between lower-case ones, and no image at all.
    for (const QByteArray& name : {QByteArray("caf\xc3\xa9.png"), QByteArray("\xff\xfe.png"), QByteArray("upper.PNG"),
                                   QByteArray("later.png"), QByteArray("\xff.txt")}) {
        const QByteArray bytes = name.endsWith(".txt") ? QByteArray("words") : test::pngBytes(image);
        // The files are created from raw bytes through the system call, because a name such as ff
        // fe isn't valid UTF-8 and might not survive the way through a QString.
        const int fd = ::open((folderBytes + '/' + name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        ::close(fd);
    }
    const auto whole = scanner.scanFolder(folder());
    ASSERT_TRUE(whole.isComplete);
    const QSet<QString> found = idSetOf(whole.sources);
    for (const QByteArray& name : {QByteArray("caf\xc3\xa9.png"), QByteArray("\xff\xfe.png"), QByteArray("upper.PNG")}) {
        // The expected id is built from bytes, the canonical folder plus the raw name, and decoded
        // once as a whole. This ties the scan's ids to decodeFileName even for bytes that form no
        // valid text.
        EXPECT_TRUE(found.contains(decodeFileName(QFile::encodeName(canonical(QStringLiteral("shots/sub"))) + '/' + name)))
            << name.toHex().constData();
    }
    EXPECT_FALSE(found.contains(decodeFileName(QFile::encodeName(canonical(QStringLiteral("shots/sub"))) + "/\xff.txt")));

    // The newest walk with room for every file keeps exactly what the whole walk found, and counts it.
    const auto newest = scanner.scanNewest(folder(), 100, {});
    ASSERT_TRUE(newest.isComplete);
    EXPECT_EQ(idSetOf(newest.sources), found);
    EXPECT_EQ(newest.count, int(whole.sources.size()));
}

TEST_F(DesktopScreenshotScannerTest, TheNewestWalkOverAFolderOfManyChunksKeepsWhatTheWholeWalkSortedKeeps) {
    // Dated out of name order, every seventh date shared by two files; in a subfolder, which only the
    // folder's count and the scope of the walk tell apart.
    const QString many = path(QStringLiteral("many/inner"));
    QDir().mkpath(many);
    const std::int64_t base = 1'700'000'000;
    for (int i = 0; i < 9'500; ++i) {
        const QByteArray file = QFile::encodeName(many + QStringLiteral("/shot %1.png").arg(i));
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        // As 7919 and 9500 share no factor, the remainders run through 0 to 9499 once each in
        // scattered order. Halving them gives each date to two files. File 0 gets the base time,
        // while file 1 has remainder 7919 and is dated 3959 minutes earlier.
        const std::int64_t seconds = base - std::int64_t((i * 7919) % 9'500) / 2 * 60;
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        // The files stay empty, as their names alone give the type. Setting a modification time in
        // the past also sets the date the scan uses, since that is the earlier of birth and
        // modification.
        ASSERT_EQ(::futimens(fd, times), 0);
        ::close(fd);
    }
    const QUrl folder = QUrl::fromLocalFile(path(QStringLiteral("many")));
    const auto whole = scanner.scanFolder(folder);
    ASSERT_TRUE(whole.isComplete);
    ASSERT_EQ(whole.sources.size(), 9'500u);
    std::vector<std::pair<qint64, QString>> dated;
    for (const library::ScreenshotSource& source : whole.sources) {
        dated.emplace_back(source.customAsset()->creationDate->toMSecsSinceEpoch(), source.id());
    }
    // Newest first, and by path where two dates are equal. Without the second rule the order
    // within each pair would be open and the list comparison below could fail at random.
    std::sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    QStringList expected;
    // The 48 newest files cover 24 dates of two files each, so the limit doesn't split a pair, but
    // the order inside every pair is still checked.
    for (std::size_t i = 0; i < 48; ++i) expected << dated[i].second;

    const auto newest = scanner.scanNewest(folder, 48, {});
    ASSERT_TRUE(newest.isComplete);
    EXPECT_EQ(newest.count, 9'500);
    QStringList kept;
    for (const library::ScreenshotSource& source : newest.sources) kept << source.id();
    EXPECT_EQ(kept, expected);

    // A scope beside the subfolder keeps nothing, but still counts every file.
    const auto elsewhere = scanner.scanNewest(folder, 48, [](const QString& folderPath) { return folderPath.endsWith(QStringLiteral("/many")); });
    EXPECT_TRUE(elsewhere.sources.isEmpty());
    EXPECT_EQ(elsewhere.count, 9'500);
}

TEST(DesktopScreenshotScannerURLTest, URLWithinFolder) {
    QTemporaryDir dir;
    const QString root = dir.path();
    QDir().mkpath(root + QStringLiteral("/Pictures"));
    // The alias allows both directions to be tried: a file reached through the link, and a folder
    // named by it. Either side must be resolved before comparing. The image files named in the
    // table are never created, so this has to work for a path whose last part doesn't exist.
    QFile::link(root + QStringLiteral("/Pictures"), root + QStringLiteral("/alias"));
    const auto url = [&](const QString& relative) { return QUrl::fromLocalFile(root + QLatin1Char('/') + relative); };
    const struct {
        const char* url;
        const char* folder;
        bool within;
    } cases[] = {
        {"Pictures/x.png", "Pictures", true},     {"Pictures/x.png", "Pictures/", true},
        {"Pictures 2/x.png", "Pictures", false},  {"Pictures", "Pictures", true},
        {"Pictures/", "Pictures", true},          {"Pictures/a/b/x.png", "Pictures", true},
        {"alias/x.png", "Pictures", true},        {"Pictures/x.png", "alias", true},
        {"Picture", "Pictures", false},           {"x.png", "Pictures", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DesktopScreenshotScanner::isURLWithinFolder(url(QString::fromLatin1(c.url)),
                                                             url(QString::fromLatin1(c.folder))),
                  c.within)
            << c.url << " in " << c.folder;
    }
    // The root already ends in a slash. Adding another before comparing would look for "//" and
    // find nothing inside it.
    EXPECT_TRUE(DesktopScreenshotScanner::isPathWithinFolder(QStringLiteral("/x.png"), QStringLiteral("/")));
}

} // namespace
} // namespace glimmerdeck::sources
