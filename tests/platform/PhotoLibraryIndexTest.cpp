#include "platform/photos/PhotoLibraryIndex.h"

#include "core/FileNameCodec.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdio>

using namespace glimmerdeck::platform;
using glimmerdeck::test::TempRootTest;
namespace t = glimmerdeck::test;

using PhotoLibraryIndexTest = TempRootTest;

TEST_F(PhotoLibraryIndexTest, AFileWithoutAMetadataDateDatesFromTheEarlierOfItsBirthAndModification) {
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime restored = QDateTime::fromMSecsSinceEpoch(1'577'880'000'250); // 2020-01-01 12:00:00.250 UTC
    const QDateTime taken(QDate(2024, 3, 5), QTime(10, 0), Qt::UTC);
    const struct {
        const char* name;
        const char* creationTime; // the PNG text, or none
        QDateTime modified;
        // The date expected: the birth time where the file system keeps one (else the modification
        // time), or the date given.
        std::optional<QDateTime> date;
    } cases[] = {
        // Restored from a backup: made just now, modified long before, to the millisecond.
        {"restored.png", nullptr, restored, restored},
        // Written again after it was made.
        {"rewritten.png", nullptr, now.addDays(1), std::nullopt},
        // The metadata's date stands, even when the file's times are earlier.
        {"dated.png", "Tue, 05 Mar 2024 10:00:00 GMT", restored, taken},
    };
    const QString library = path(QStringLiteral("Screenshots"));
    ASSERT_TRUE(QDir().mkpath(library));
    for (const auto& c : cases) {
        QImage image = t::twoToneImage(30, 20);
        if (c.creationTime) image.setText(QStringLiteral("Creation Time"), QString::fromLatin1(c.creationTime));
        const QString file = library + QLatin1Char('/') + QLatin1String(c.name);
        t::writeImage(image, file);
        QFile handle(file);
        ASSERT_TRUE(handle.open(QIODevice::ReadWrite));
        ASSERT_TRUE(handle.setFileTime(c.modified, QFileDevice::FileModificationTime));
    }

    PhotoLibraryIndex index(library);
    index.refresh();
    const auto entries = index.snapshot();
    ASSERT_EQ(entries->size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString relative = QString::fromLatin1(c.name);
        const QFileInfo info(library + QLatin1Char('/') + relative);
        ASSERT_EQ(info.lastModified(), c.modified);
        const QDateTime expected = c.date.value_or(info.birthTime().isValid() ? info.birthTime() : c.modified);
        if (!c.date && info.birthTime().isValid()) {
            EXPECT_LT(info.birthTime(), c.modified);
        }
        EXPECT_EQ(entries->value(PhotoLibraryIndex::localIdentifier(relative)).creationDate, expected);
    }
}

// Names that differ only in bytes that are not valid UTF-8 (both shown as "shot �.png") are two items,
// each read by its own bytes (its size and its metadata's date), under an identifier of those bytes;
// a valid name keeps the identifier it always had.
TEST_F(PhotoLibraryIndexTest, NamesThatAreNotValidUtf8AreItemsOfTheirOwnBytes) {
    const QString library = path(QStringLiteral("Screenshots"));
    ASSERT_TRUE(QDir().mkpath(library));
    const struct {
        QByteArray name;
        int width;
        const char* creationTime;
        QDateTime date;
    } cases[] = {
        {"shot \xFF.png", 30, "2024-03-05T10:00:00Z", QDateTime(QDate(2024, 3, 5), QTime(10, 0), Qt::UTC)},
        {"shot \xFE.png", 40, "2023-01-02T08:30:00Z", QDateTime(QDate(2023, 1, 2), QTime(8, 30), Qt::UTC)},
        {"sub \x80/shot.png", 50, "2022-07-01T12:00:00Z", QDateTime(QDate(2022, 7, 1), QTime(12, 0), Qt::UTC)},
    };
    ASSERT_TRUE(QDir().mkpath(library + QStringLiteral("/sub")));
    ASSERT_EQ(::rename(QFile::encodeName(library + QStringLiteral("/sub")).constData(),
                       (QFile::encodeName(library) + "/sub \x80").constData()), 0);
    for (const auto& c : cases) {
        QImage image = t::twoToneImage(c.width, 20);
        image.setText(QStringLiteral("Creation Time"), QString::fromLatin1(c.creationTime));
        t::writeImage(image, path(QStringLiteral("drawn.png")));
        ASSERT_EQ(::rename(QFile::encodeName(path(QStringLiteral("drawn.png"))).constData(),
                           (QFile::encodeName(library) + '/' + c.name).constData()), 0);
    }
    t::writeImage(t::twoToneImage(60, 20), library + QStringLiteral("/valid.png"));

    PhotoLibraryIndex index(library);
    index.refresh();
    const auto entries = index.snapshot();
    ASSERT_EQ(entries->size(), std::size(cases) + 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString relative = glimmerdeck::decodeFileName(c.name);
        ASSERT_TRUE(entries->contains(PhotoLibraryIndex::localIdentifier(relative)));
        const PhotoLibraryEntry& entry = entries->value(PhotoLibraryIndex::localIdentifier(relative));
        EXPECT_EQ(glimmerdeck::encodeFileName(entry.relativePath), c.name);
        EXPECT_EQ(entry.pixelWidth, c.width);
        EXPECT_EQ(entry.creationDate, c.date);
    }
    const QString valid = QStringLiteral("valid.png");
    EXPECT_EQ(PhotoLibraryIndex::localIdentifier(valid),
              QUuid::createUuidV5(QUuid(QStringLiteral("{6b1f3e52-9c0d-4d8e-a1f7-3c52e8d94b10}")), valid)
                  .toString(QUuid::WithoutBraces)
                  .toUpper());
    EXPECT_EQ(entries->value(PhotoLibraryIndex::localIdentifier(valid)).pixelWidth, 60);
}
