/*
 * Builds the description as a list of translated parts that are joined at the end, so a missing
 * part leaves no stray separator. Source and position are always present, while the capture date
 * and the pixel size depend on what the screenshot's record holds.
 */
#include "ui/images/ScreenshotAccessibilityDescription.h"

#include "platform/dates/DateFormatter.h"

#include <QCoreApplication>
#include <QStringList>

namespace glimmerdeck::ui {

namespace {

// The abbreviated month, day and year with the hour, minutes and seconds, in the locale's own order.
QString screenshotAccessibilityCaptureDate(const QDateTime& date, const platform::CalendarLocale& calendar) {
    const std::optional<QString> pattern =
        platform::DateFormatter::patternForTemplate(QStringLiteral("yMMMdjmmss"), calendar);
    // Without a pattern for the template the date is still spoken, in the formatter's medium
    // style.
    if (!pattern) return platform::DateFormatter(platform::DateFormatter::Style::mediumStyle, calendar).format(date);
    return platform::DateFormatter(*pattern, calendar).format(date);
}

} // namespace

QString screenshotAccessibilityDescription(int position, int total, const library::ScreenshotSource& screenshot,
                                           const QString& photosLibraryName, const platform::CalendarLocale& calendar) {
    const library::PhotosAsset* photos = screenshot.photosAsset();
    QStringList parts;
    parts << (photos ? QCoreApplication::translate("ScreenshotAccessibilityDescription", "Screenshot from %1").arg(photosLibraryName)
                     : QCoreApplication::translate("ScreenshotAccessibilityDescription", "Imported screenshot"));
    // Both numbers go in with one arg() call, and QString::number writes them without group
    // separators: 1200, not 1,200.
    parts << QCoreApplication::translate("ScreenshotAccessibilityDescription", "item %1 of %2")
                 .arg(QString::number(position), QString::number(total));
    if (const std::optional<QDateTime> created = screenshot.creationDate()) {
        parts << QCoreApplication::translate("ScreenshotAccessibilityDescription", "captured %1")
                     .arg(screenshotAccessibilityCaptureDate(*created, calendar));
    }
    // Only a Photos item can get this part; an imported file ends with its position or date.
    if (photos && photos->pixelWidth > 0 && photos->pixelHeight > 0) {
        parts << QCoreApplication::translate("ScreenshotAccessibilityDescription", "%1 by %2 pixels")
                     .arg(QString::number(photos->pixelWidth), QString::number(photos->pixelHeight));
    }
    // A Photos item without a date, third of 12, reads "Screenshot from <name>, item 3 of 12, 1170
    // by 2532 pixels".
    return parts.join(QStringLiteral(", "));
}

} // namespace glimmerdeck::ui
