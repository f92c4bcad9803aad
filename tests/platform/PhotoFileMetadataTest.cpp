#include "platform/photos/PhotoFileMetadata.h"

#include "support/TempRoot.h"
#include "support/TestImages.h"

#include <QImage>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace glimmerdeck::platform;
using glimmerdeck::test::TempRootTest;
namespace t = glimmerdeck::test;

using PhotoFileMetadataTest = TempRootTest;

TEST_F(PhotoFileMetadataTest, ReadsEveryFormOfThePngCreationTime) {
    const QDateTime utc(QDate(2025, 6, 2), QTime(10, 44, 34), Qt::UTC);
    const struct {
        const char* text;
        std::optional<QDateTime> date;
    } cases[] = {
        // RFC 1123, as the PNG standard gives it, and the other names of UTC, in any case.
        {"Mon, 02 Jun 2025 10:44:34 GMT", utc},
        {"Mon, 02 Jun 2025 10:44:34 UT", utc},
        {"Mon, 02 Jun 2025 10:44:34 UTC", utc},
        {"Mon, 02 Jun 2025 10:44:34 Z", utc},
        {"Mon, 02 Jun 2025 10:44:34 gmt", utc},
        {"  02 Jun 2025  10:44:34\tGMT ", utc},
        // Numeric zones, ISO 8601 and the C library's "%c", a local time.
        {"Mon, 02 Jun 2025 12:44:34 +0200", QDateTime(QDate(2025, 6, 2), QTime(12, 44, 34), QTimeZone(7200))},
        {"2 Jun 2025 05:44 -0500", QDateTime(QDate(2025, 6, 2), QTime(5, 44), QTimeZone(-5 * 3600))},
        {"2025-06-02T10:44:34Z", utc},
        {"2025-06-02T12:44:34+02:00", QDateTime(QDate(2025, 6, 2), QTime(12, 44, 34), QTimeZone(7200))},
        {"Mon Jun  2 10:44:34 2025", QDateTime(QDate(2025, 6, 2), QTime(10, 44, 34))},
        // Zones named otherwise, a day that is not the date's, a zone name alone, no date at all.
        {"Mon, 02 Jun 2025 10:44:34 CEST", std::nullopt},
        {"Mon, 02 Jun 2025 10:44:34 XGMT", std::nullopt},
        {"Tue, 02 Jun 2025 10:44:34 GMT", std::nullopt},
        {"GMT", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QImage image = t::twoToneImage(30, 20);
        image.setText(QStringLiteral("Creation Time"), QString::fromLatin1(c.text));
        const QString file = path(QStringLiteral("shot.png"));
        t::writeImage(image, file);

        const PhotoFileMetadata metadata = PhotoFileMetadata::read(file);
        EXPECT_EQ(metadata.creationDate, c.date);
        if (metadata.creationDate && c.date) {
            // The same instant in the same kind of time: UTC, a fixed offset, or local time.
            EXPECT_EQ(metadata.creationDate->toString(Qt::ISODate), c.date->toString(Qt::ISODate));
        }
        EXPECT_EQ(metadata.pixelWidth, 30);
        EXPECT_EQ(metadata.pixelHeight, 20);
    }
}
