#include "core/AsyncKit.h"
#include "library/CanonicalFileURL.h"
#include "library/CaptureSession.h"
#include "library/PerceptualHashService.h"
#include "library/PhotosLibraryService.h"
#include "library/ScreenshotScopeFilter.h"
#include "library/ScreenshotSource.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace glimmerdeck;
using namespace glimmerdeck::library;
using glimmerdeck::test::TempRootTest;

namespace {

class ScreenshotIdentityTest : public TempRootTest {
protected:
    // The temp root itself may sit behind a link (as /tmp can); every expectation uses its real path.
    QString real(const QString& relative) const { return QDir(root()).canonicalPath() + QLatin1Char('/') + relative; }
    // Creates the missing folders, writes the bytes and returns the path as given, not the
    // canonical one; expectations take that from real(). The default content is one byte, so such
    // a file is not a readable image.
    QString makeFile(const QString& relative, const QByteArray& bytes = "x") {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        test::writeBytes(path(relative), bytes);
        return path(relative);
    }
};

// The milliseconds are added to the seconds, so utc(-10, -500) is 10.5 seconds before 1970.
QDateTime utc(qint64 secondsSince1970, int msecs = 0) {
    return QDateTime::fromMSecsSinceEpoch(secondsSince1970 * 1000 + msecs, Qt::UTC);
}

} // namespace

TEST_F(ScreenshotIdentityTest, CanonicalPathsResolveLinksAndDotSegmentsAndKeepCase) {
    makeFile(QStringLiteral("Real/Shots/A.png"));
    // QFile::link takes the target first and the name of the link second.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("Real/Shots")), path(QStringLiteral("Linked"))));
    const QString expected = real(QStringLiteral("Real/Shots/A.png"));
    struct Case {
        QString input;
        QString id;
    };
    // The path with %41 must keep those characters: they are part of a file name, not an encoded
    // "A". For "Linked/new/../Later.PNG" the link is resolved, the missing "new" cancels against
    // "..", and the capital extension stays.
    const std::vector<Case> cases = {
        {path(QStringLiteral("Linked/A.png")), expected},
        {path(QStringLiteral("Real/./Shots/../Shots/A.png")), expected},
        {path(QStringLiteral("Real/Shots/A.png")), expected},
        // Missing parts stay as given after the existing, resolved prefix.
        {path(QStringLiteral("Linked/new/../Later.PNG")), real(QStringLiteral("Real/Shots/Later.PNG"))},
        {QStringLiteral("/a/./b/../c.png"), QStringLiteral("/a/c.png")},
        // No rewriting of the temporary folder on Linux.
        {QStringLiteral("/tmpx/a.png"), QStringLiteral("/tmpx/a.png")},
        {QStringLiteral("/nonexistent-root/with space/%41.png"), QStringLiteral("/nonexistent-root/with space/%41.png")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(canonicalFilePath(c.input), c.id) << c.input.toStdString();
        // The asset built from a URL must arrive at the same id as the plain path function.
        // Otherwise one file could be stored under two ids.
        EXPECT_EQ(CustomAsset(QUrl::fromLocalFile(c.input)).id, c.id) << c.input.toStdString();
    }
}

TEST_F(ScreenshotIdentityTest, CanonicalURLKeepsTheFolderFlagAndLeavesWebURLsStandardisedOnly) {
    QDir().mkpath(path(QStringLiteral("Folder")));
    // The trailing slash marks a folder URL and has to survive, though resolving a path would
    // normally drop it. The next check makes sure that none is added where none was given.
    EXPECT_EQ(canonicalFileURL(QUrl::fromLocalFile(path(QStringLiteral("Folder/")))).toLocalFile(),
              real(QStringLiteral("Folder/")));
    EXPECT_EQ(canonicalFileURL(QUrl::fromLocalFile(path(QStringLiteral("Folder")))).toLocalFile(),
              real(QStringLiteral("Folder")));
    // Only dot segments are taken out: "/a/./b/../c" becomes "/a/c", and a ".." at the root is
    // dropped. The doubled slash, the query and the %20 stay, since changing them could name
    // another resource.
    for (const auto& [given, standardized] : std::vector<std::pair<const char*, const char*>>{
             {"https://example.com/a/./b/../c?q=1", "https://example.com/a/c?q=1"},
             {"https://example.com/a//b/./", "https://example.com/a//b/"},
             {"https://example.com/../x%20y", "https://example.com/x%20y"},
         }) {
        // Compared fully encoded, because the default text form of a QUrl would show %20 as a
        // space.
        EXPECT_EQ(canonicalFileURL(QUrl(QString::fromLatin1(given))).toString(QUrl::FullyEncoded), QString::fromLatin1(standardized));
    }
}

TEST_F(ScreenshotIdentityTest, IdsOfPhotosItemsAndFiles) {
    struct Case {
        QString id;
        QString localIdentifier;
    };
    // The prefix alone still names a Photos item, one with an empty identifier.
    for (const Case& c : std::vector<Case>{{QStringLiteral("photos://ABC/L0/001"), QStringLiteral("ABC/L0/001")},
                                           {QStringLiteral("photos://"), QString()}}) {
        const auto source = ScreenshotSource::fromAssetId(c.id);
        ASSERT_TRUE(source);
        ASSERT_TRUE(source->photosAsset());
        EXPECT_EQ(source->photosAsset()->localIdentifier, c.localIdentifier);
        // The id carries nothing but the identifier, so the date is absent and both sizes are 0
        // until the item is fetched from elsewhere.
        EXPECT_FALSE(source->photosAsset()->creationDate);
        EXPECT_EQ(source->photosAsset()->pixelWidth, 0);
        EXPECT_EQ(source->photosAsset()->pixelHeight, 0);
        EXPECT_EQ(source->id(), c.id);
    }

    // An id without the Photos prefix is taken as a path, and a path with no file behind it gives
    // no source.
    EXPECT_FALSE(ScreenshotSource::fromAssetId(path(QStringLiteral("missing.png"))));

    const QString file = makeFile(QStringLiteral("shot.png"), QByteArray(1234, 'a'));
    const auto source = ScreenshotSource::fromAssetId(file);
    ASSERT_TRUE(source && source->customAsset());
    // The id is the canonical path, even if the given path ran through a link.
    EXPECT_EQ(source->id(), real(QStringLiteral("shot.png")));
    EXPECT_EQ(source->customAsset()->fileSize, 1234);
    EXPECT_EQ(source->customAsset()->contentModificationDate, QFileInfo(file).lastModified().toUTC());
    // The unchecked form takes folders too, as stored ids always have.
    EXPECT_TRUE(ScreenshotSource::fromAssetId(root()));
}

TEST_F(ScreenshotIdentityTest, CheckedIdsFromOutsideOnlyNameImageFiles) {
    const QString image = path(QStringLiteral("shot.png"));
    test::writeImage(test::twoToneImage(8, 4), image);
    // Has the name of an image but holds text, so the check has to look at the content and not
    // just the extension.
    makeFile(QStringLiteral("notes.png"), "just text");
    QDir().mkpath(path(QStringLiteral("folder.png")));
    ASSERT_TRUE(QFile::link(image, path(QStringLiteral("alias.png"))));

    const auto ok = ScreenshotSource::fromExternalAssetId(image);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->id(), real(QStringLiteral("shot.png")));
    // A link to an image is accepted and takes the id of its target, so both names mean one
    // screenshot.
    EXPECT_EQ(ScreenshotSource::fromExternalAssetId(path(QStringLiteral("alias.png")))->id(), ok->id());
    EXPECT_TRUE(ScreenshotSource::fromExternalAssetId(QStringLiteral("photos://X/1")));
    // In turn: a file that is no image, a folder, a missing file and a relative path.
    for (const QString& refused : {path(QStringLiteral("notes.png")), path(QStringLiteral("folder.png")),
                                   path(QStringLiteral("missing.png")), QStringLiteral("relative/shot.png")}) {
        EXPECT_FALSE(ScreenshotSource::fromExternalAssetId(refused)) << refused.toStdString();
    }
}

TEST(ScreenshotIdentity, EqualityAndHashing) {
    const PhotosAsset fetched{QStringLiteral("ABC/L0/001"), utc(1718000000), 2880, 1800};
    // Knows only the identifier, while the fetched item also has a date and a size. They must
    // still be equal, so a Photos item compares by its identifier alone.
    const ScreenshotSource fromId = *ScreenshotSource::fromAssetId(QStringLiteral("photos://ABC/L0/001"));
    const ScreenshotSource full(fetched);
    EXPECT_EQ(fromId, full);
    // Equal sources must hash alike, or a hash-based set would hold the same item twice.
    EXPECT_EQ(qHash(fromId), qHash(full));

    const CustomAsset a(QStringLiteral("/x/a.png"), QUrl::fromLocalFile(QStringLiteral("/x/a.png")), utc(1), 10, utc(2));
    CustomAsset b = a;
    b.fileSize = 11;
    CustomAsset absent = a;
    // An unknown size is different from a size of 10: files are compared by their attributes as
    // well as their id.
    absent.fileSize.reset();
    EXPECT_NE(ScreenshotSource(a), ScreenshotSource(b));
    EXPECT_NE(ScreenshotSource(a), ScreenshotSource(absent));
    EXPECT_EQ(ScreenshotSource(a), ScreenshotSource(CustomAsset(a)));
    EXPECT_EQ(qHash(ScreenshotSource(a)), qHash(ScreenshotSource(CustomAsset(a))));

    // A file and a Photos item never compare equal, even with the same text.
    const CustomAsset lookalike(QStringLiteral("photos://ABC/L0/001"), QUrl(), std::nullopt, std::nullopt, std::nullopt);
    // The lookalike has exactly the same id text, so the kind of source has to take part in the
    // comparison.
    EXPECT_NE(ScreenshotSource(lookalike), fromId);

    // append returns whether the source was new. The copy of a is refused, and so is fromId,
    // because it equals the full item; a, b and full remain, hence 3.
    ScreenshotSourceSet set;
    EXPECT_TRUE(set.append(ScreenshotSource(a)));
    EXPECT_TRUE(set.append(ScreenshotSource(b)));
    EXPECT_FALSE(set.append(ScreenshotSource(CustomAsset(a))));
    EXPECT_TRUE(set.append(full));
    EXPECT_FALSE(set.append(fromId));
    EXPECT_EQ(set.size(), 3u);
}

TEST(ScreenshotIdentity, RevisionTokens) {
    struct Case {
        PhotosAsset asset;
        QString token;
    };
    // The token is the date in whole seconds and the pixel size. Milliseconds are cut off towards
    // zero: 1718000000.999 gives 1718000000, and -10.5 gives -10, not -11. Without a date the
    // first part is "unknown".
    const std::vector<Case> cases = {
        {{QStringLiteral("A"), utc(1718000000, 999), 2880, 1800}, QStringLiteral("1718000000_2880x1800")},
        {{QStringLiteral("A"), std::nullopt, 0, 0}, QStringLiteral("unknown_0x0")},
        {{QStringLiteral("A"), utc(-10, -500), 1, 2}, QStringLiteral("-10_1x2")},
    };
    for (const auto& c : cases) EXPECT_EQ(c.asset.revisionToken(), c.token);
}

TEST_F(ScreenshotIdentityTest, FileFingerprintsUseTheDisplayedSizeTheFileSizeAndTheHash) {
    // Stored 1800 × 2880 with orientation 6: displayed 2880 × 1800.
    const QString file = path(QStringLiteral("rotated.jpg"));
    const QByteArray jpeg = test::jpegWithOrientation(test::twoToneImage(1800, 2880), 6);
    test::writeBytes(file, jpeg);
    // Built after the file is written, so that its attributes can be read from it.
    const CustomAsset asset{QUrl::fromLocalFile(file)};
    // Deliberately much smaller than the file's picture and not turned. The expected 2880x1800 can
    // then only come from the file, while the hash comes from this image.
    const QImage decoded = test::twoToneImage(90, 144);
    const QString expectedHash = *PerceptualHashService::computeHash(decoded);

    const QString fingerprint = blockingWait(ScreenshotSource(asset).makeFingerprint(decoded));
    EXPECT_EQ(fingerprint, QStringLiteral("custom://2880x1800_%1_%2").arg(jpeg.size()).arg(expectedHash));

    // Without readable attributes: size 0; a file that is no image: the decoded image's size.
    const CustomAsset bare(path(QStringLiteral("gone.png")), QUrl::fromLocalFile(path(QStringLiteral("gone.png"))),
                           std::nullopt, std::nullopt, std::nullopt);
    // With no file to measure, the size falls back to the decoded image, 90x144, and the unknown
    // byte count is written as 0.
    EXPECT_EQ(blockingWait(bare.makeFingerprint(decoded)), QStringLiteral("custom://90x144_0_") + expectedHash);

    // Hashing fails on an empty image: the fingerprint ends after the size.
    const CustomAsset other(path(QStringLiteral("other.png")), QUrl::fromLocalFile(path(QStringLiteral("nothing.png"))),
                            std::nullopt, 7, std::nullopt);
    // An empty image counts as 0x0 and the asset's own size of 7 is used. No hash follows, and no
    // underscore is left at the end.
    EXPECT_EQ(blockingWait(other.makeFingerprint(QImage())), QStringLiteral("custom://0x0_7"));
}

TEST_F(ScreenshotIdentityTest, TheHashPartIsReusedForTheSameRevisionAndRenewedWhenTheFileChanges) {
    const QString file = path(QStringLiteral("same.png"));
    test::writeImage(test::twoToneImage(20, 10, Qt::white, Qt::black), file);
    const CustomAsset first{QUrl::fromLocalFile(file)};
    const QImage darkToRight = test::twoToneImage(20, 10, Qt::white, Qt::black);
    const QImage lightToRight = test::twoToneImage(20, 10, Qt::black, Qt::white);
    const QString hashA = *PerceptualHashService::computeHash(darkToRight);
    const QString hashB = *PerceptualHashService::computeHash(lightToRight);
    // The test proves something only if the two images hash differently, hence an ASSERT.
    ASSERT_NE(hashA, hashB);

    // This call computes hashA and stores it for the file's revision; the next one depends on
    // that.
    EXPECT_TRUE(blockingWait(first.makeFingerprint(darkToRight)).endsWith(hashA));
    // Same revision: the cached hash, whatever image is passed.
    EXPECT_TRUE(blockingWait(first.makeFingerprint(lightToRight)).endsWith(hashA));

    // Rewritten in place with another size: a new revision, hashed afresh.
    test::writeImage(test::twoToneImage(40, 10, Qt::black, Qt::white), file);
    // A new asset is needed because the first one still holds the attributes from before the
    // rewrite. The id stays the same and only the revision differs.
    const CustomAsset rewritten{QUrl::fromLocalFile(file)};
    ASSERT_EQ(rewritten.id, first.id);
    ASSERT_NE(rewritten.revision(), first.revision());
    const QString fingerprint = blockingWait(rewritten.makeFingerprint(lightToRight));
    // The size is read from the rewritten file, so it is 40x10 although the image passed in is
    // 20x10.
    EXPECT_TRUE(fingerprint.startsWith(QStringLiteral("custom://40x10_"))) << fingerprint.toStdString();
    EXPECT_TRUE(fingerprint.endsWith(hashB)) << fingerprint.toStdString();
}

TEST(ScreenshotIdentity, PhotosFingerprints) {
    const PhotosAsset asset{QStringLiteral("FP/L0/001"), utc(1718000000), 2880, 1800};
    const QImage image = test::twoToneImage(30, 30, Qt::white, Qt::black);
    EXPECT_EQ(blockingWait(ScreenshotSource(asset).makeFingerprint(image)),
              QStringLiteral("1718000000_2880x1800_") + *PerceptualHashService::computeHash(image));

    // An empty image has no hash. The identifier in Base64 takes its place, so that unhashed items
    // of equal date and size still get different fingerprints.
    const PhotosAsset unhashed{QStringLiteral("FP/L0/002"), std::nullopt, 10, 20};
    EXPECT_EQ(blockingWait(unhashed.makeFingerprint(QImage())),
              QStringLiteral("unknown_10x20_") + QString::fromLatin1(QByteArray("FP/L0/002").toBase64()));

    // The content fingerprint is the same text where there is a hash, and nothing without one.
    EXPECT_EQ(blockingWait(asset.contentFingerprint(image)),
              QStringLiteral("1718000000_2880x1800_") + *PerceptualHashService::computeHash(image));
    // The substitute is not used here: it says nothing about the picture, so there is no content
    // fingerprint.
    EXPECT_EQ(blockingWait(unhashed.contentFingerprint(QImage())), std::nullopt);
}

// A Photos item rewritten with its date and size kept has the same revision token: its new content
// revision has it hashed afresh, while the same content revision reuses the hash.
TEST(ScreenshotIdentity, APhotosItemRewrittenWithItsDateAndSizeKeptIsHashedAfresh) {
    const QImage darkToRight = test::twoToneImage(20, 10, Qt::white, Qt::black);
    const QImage lightToRight = test::twoToneImage(20, 10, Qt::black, Qt::white);
    const QString hashA = *PerceptualHashService::computeHash(darkToRight);
    const QString hashB = *PerceptualHashService::computeHash(lightToRight);
    ASSERT_NE(hashA, hashB);
    // The last two fields are the relative path and the content revision. Only the revision
    // changes below, so it alone can cause the new hash.
    PhotosAsset asset{QStringLiteral("FP/L0/003"), utc(1718000000), 20, 10, QStringLiteral("shot.png"),
                      QStringLiteral("100_1")};
    EXPECT_EQ(blockingWait(asset.makeFingerprint(darkToRight)), QStringLiteral("1718000000_20x10_") + hashA);
    EXPECT_EQ(blockingWait(asset.makeFingerprint(lightToRight)), QStringLiteral("1718000000_20x10_") + hashA)
        << "the same content revision: the hash remembered";

    asset.contentRevision = QStringLiteral("100_2");
    // The first part of the text is unchanged, because the content revision is not written into
    // the fingerprint. It only decides whether the remembered hash may be used.
    EXPECT_EQ(blockingWait(asset.makeFingerprint(lightToRight)), QStringLiteral("1718000000_20x10_") + hashB);
    EXPECT_EQ(blockingWait(asset.contentFingerprint(lightToRight)), QStringLiteral("1718000000_20x10_") + hashB);
}

TEST(ScreenshotIdentity, ScopeFilter) {
    // Taken once and passed to each call, so that the ages of the items cannot shift while the
    // test runs.
    const QDateTime now = QDateTime::currentDateTime();
    const auto file = [](const QString& id, std::optional<QDateTime> created) {
        return ScreenshotSource(CustomAsset(id, QUrl::fromLocalFile(id), created, 1, std::nullopt));
    };
    ScreenshotSourceSet all;
    all.append(file(QStringLiteral("/nonexistent-me/Shots/a.png"), now.addDays(-1)));
    // "Shots2" starts with the same letters as "Shots". A filter that compared plain text prefixes
    // would wrongly take it into the folder.
    all.append(file(QStringLiteral("/nonexistent-me/Shots2/x.png"), now.addDays(-8)));
    all.append(ScreenshotSource(PhotosAsset{QStringLiteral("P1"), now.addDays(-6), 1, 1}));
    all.append(file(QStringLiteral("/nonexistent-me/Shots/sub/b.png"), std::nullopt));
    all.append(ScreenshotSource(PhotosAsset{QStringLiteral("P2"), std::nullopt, 1, 1}));

    // Lists ids in the order of the set, so the comparisons below check that filtering keeps the
    // order too.
    const auto ids = [](const ScreenshotSourceSet& set) {
        QStringList list;
        for (const auto& s : set) list << s.id();
        return list;
    };
    const QUrl shots = QUrl::fromLocalFile(QStringLiteral("/nonexistent-me/Shots"));
    // The folder scope reaches into subfolders and ignores dates: the undated sub/b.png is
    // included.
    EXPECT_EQ(ids(filterSourcesByScope(all, ViewMode::folder(shots), now)),
              (QStringList{QStringLiteral("/nonexistent-me/Shots/a.png"), QStringLiteral("/nonexistent-me/Shots/sub/b.png")}));
    EXPECT_EQ(ids(filterSourcesByScope(all, ViewMode::allScreenshots(), now)), ids(all));
    EXPECT_EQ(ids(filterSourcesByScope(all, ViewMode::photosLibrary(), now)),
              (QStringList{QStringLiteral("photos://P1"), QStringLiteral("photos://P2")}));
    // One and six days old are recent, eight days is not, and an item without a date is left out.
    EXPECT_EQ(ids(filterSourcesByScope(all, ViewMode::recent(), now)),
              (QStringList{QStringLiteral("/nonexistent-me/Shots/a.png"), QStringLiteral("photos://P1")}));
    // P1 is recent but has no place in a folder, so adding the folder removes it.
    EXPECT_EQ(ids(filterSourcesByScopeAndFolder(all, ViewMode::recent(), shots, now)),
              (QStringList{QStringLiteral("/nonexistent-me/Shots/a.png")}));
    // Without a folder the second condition falls away, and the result is that of the scope alone.
    EXPECT_EQ(ids(filterSourcesByScopeAndFolder(all, ViewMode::allScreenshots(), std::nullopt, now)), ids(all));
    // The bounded form is the full filter's prefix, for every limit.
    for (const auto& [mode, folder] : {std::pair{ViewMode::recent(), std::optional<QUrl>(shots)},
                                       std::pair{ViewMode::photosLibrary(), std::optional<QUrl>()},
                                       std::pair{ViewMode::allScreenshots(), std::optional<QUrl>()}}) {
        const QStringList full = ids(filterSourcesByScopeAndFolder(all, mode, folder, now));
        // Limits run from 0, which must give an empty list, up to the size of the whole set. For
        // the recent scope only one item matches, so limits of 2 and more return that one.
        for (qsizetype limit = 0; limit <= qsizetype(all.size()); ++limit) {
            EXPECT_EQ(ids(firstSourcesInScopeAndFolder(all, mode, folder, limit, now)), full.mid(0, limit));
        }
    }
}

// The "recent" scope reaches back 7 calendar days, not 168 hours: across the spring change to summer
// time they differ by the hour the clock skipped. The count agrees with the list in every scope.
TEST(ScreenshotIdentity, ScopeCountAtTheRecentCutoffAcrossADaylightSavingChange) {
    // The time zone belongs to the whole process, so it is restored at the end. The test uses only
    // EXPECT, which does not return early and skip that step.
    const QByteArray savedZone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library read TZ again; changing the variable alone may leave the old zone in
    // use.
    tzset();
    // Noon in summer time is 10:00 UTC, and noon on 26 March in standard time is 11:00 UTC, which
    // makes 167 hours between them. Going back 168 hours would reach 11:00 local time, so the
    // entry at 11:30 tells the two rules apart.
    const QDateTime now(QDate(2026, 4, 2), QTime(12, 0), Qt::LocalTime); // summer time since 29 March
    const auto file = [](const QString& id, std::optional<QDateTime> created) {
        return ScreenshotSource(CustomAsset(id, QUrl::fromLocalFile(id), created, 1, std::nullopt));
    };
    const struct {
        QString id;
        std::optional<QDateTime> created;
        bool recent;
    } cases[]{
        {QStringLiteral("/n/Shots/exactly-seven-days.png"), QDateTime(QDate(2026, 3, 26), QTime(12, 0), Qt::LocalTime), true},
        {QStringLiteral("/n/Shots/a-second-before.png"), QDateTime(QDate(2026, 3, 26), QTime(11, 59, 59), Qt::LocalTime), false},
        // Within 168 hours of now, but before the calendar cutoff.
        {QStringLiteral("/n/Shots 2/within-168-hours.png"), QDateTime(QDate(2026, 3, 26), QTime(11, 30), Qt::LocalTime), false},
        {QStringLiteral("/n/Shots 2/today.png"), now.addSecs(-60), true},
        {QStringLiteral("/n/Shots/undated.png"), std::nullopt, false},
    };
    ScreenshotSourceSet all;
    qsizetype recentCount = 0;
    for (const auto& entry : cases) {
        all.append(file(entry.id, entry.created));
        // Each entry is first filtered in a set of its own, so that a wrong decision is reported
        // for the entry that caused it.
        ScreenshotSourceSet one;
        one.append(file(entry.id, entry.created));
        const bool kept = filterSourcesByScope(one, ViewMode::recent(), now).size() == 1;
        EXPECT_EQ(kept, entry.recent) << entry.id.toStdString();
        recentCount += entry.recent ? 1 : 0;
    }
    all.append(ScreenshotSource(PhotosAsset{QStringLiteral("P1"), now, 1, 1}));
    // The count is now 3: the file exactly seven days old, today's file and this Photos item.
    ++recentCount;

    // The second folder is given with a trailing slash, so both spellings of a folder URL are
    // covered.
    for (const ViewMode& mode : {ViewMode::recent(), ViewMode::allScreenshots(), ViewMode::photosLibrary(),
                                 ViewMode::folder(QUrl::fromLocalFile(QStringLiteral("/n/Shots"))),
                                 ViewMode::folder(QUrl::fromLocalFile(QStringLiteral("/n/Shots 2/")))}) {
        EXPECT_EQ(countSourcesInScope(all, mode, now), static_cast<qsizetype>(filterSourcesByScope(all, mode, now).size()))
            << mode.folderURL.toString().toStdString();
    }
    EXPECT_EQ(countSourcesInScope(all, ViewMode::recent(), now), recentCount);
    // "Shots" does not take in its sibling "Shots 2".
    EXPECT_EQ(countSourcesInScope(all, ViewMode::folder(QUrl::fromLocalFile(QStringLiteral("/n/Shots"))), now), 3);

    // qgetenv gives an empty value for an unset variable as well, so empty is restored by removing
    // TZ.
    if (savedZone.isEmpty()) qunsetenv("TZ");
    else qputenv("TZ", savedZone);
    tzset();
}

TEST(ScreenshotIdentity, CaptureSessions) {
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    // A session without members has an empty id and must not reach for a first member.
    EXPECT_EQ(CaptureSession{}.id(), QString());
    // The same member id appears twice at different times. The session takes its id from the first
    // member, and excluding "a" removes both entries and leaves only "b".
    const CaptureSession session{{{QStringLiteral("a"), t}, {QStringLiteral("b"), t}, {QStringLiteral("a"), t.addSecs(1)}}};
    EXPECT_EQ(session.id(), QStringLiteral("a"));
    EXPECT_EQ(session.membersExcluding(QStringLiteral("a")), (QList<CaptureSession::Member>{{QStringLiteral("b"), t}}));
    // Both sessions have the id "a", yet they differ, because equality looks at the members.
    EXPECT_NE(session, (CaptureSession{{{QStringLiteral("a"), t}}}));
}
