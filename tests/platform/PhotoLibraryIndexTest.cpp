#include "platform/photos/PhotoLibraryIndex.h"

#include "support/TempRoot.h"
#include "support/TestImages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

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
