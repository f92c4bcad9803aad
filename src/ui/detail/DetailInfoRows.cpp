/*
 * Turns what is known about a screenshot into label and value pairs, leaving out the rows that
 * lack data. makeDetailInfoRows() works only on values it is handed, while detailImagePixelSize()
 * opens the file to get the size that can be passed in as `filePixelSize`. This split keeps file
 * access out of building the rows.
 */
#include "ui/detail/DetailInfoRows.h"

#include "core/FileNameCodec.h"
#include "platform/dates/DateFormatter.h"
#include "platform/imagesource/ImageSource.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace glimmerdeck::ui {

namespace {

// Labels and the status value share one translation context. Without an installed translation the
// English text itself comes back.
QString detailInfoText(const char* text) { return QCoreApplication::translate("DetailInfoRows", text); }

QString detailInfoSize(qint64 width, qint64 height) {
    return QString::number(width) + QStringLiteral(" \u00D7 ") + QString::number(height);
}

// The name of the folder that holds `path`; "/" for a file at the root, as the folder's own path.
QString detailInfoFolderName(const QString& path) {
    // Works on the path's text alone: "/home/a/Shots/x.png" gives the folder "/home/a/Shots" and
    // then the name "Shots".
    const QString folder = QFileInfo(path).path();
    const QString name = displayFileName(QFileInfo(folder).fileName());
    return name.isEmpty() ? displayFileName(folder) : name;
}

// An absent text and an empty one count the same, so neither makes a row with a blank value.
bool detailInfoHasText(const std::optional<QString>& text) { return text && !text->isEmpty(); }

} // namespace

QList<DetailInfoRow> makeDetailInfoRows(const library::ScreenshotSource& screenshot, const QString& photosLibraryName,
                                        const std::optional<sources::ActiveWindowInfo>& capturedWindowInfo,
                                        bool isHidden, const std::optional<QSize>& filePixelSize,
                                        const platform::CalendarLocale& calendar) {
    QList<DetailInfoRow> rows;
    if (const std::optional<QDateTime> created = screenshot.creationDate()) {
        const platform::DateFormatter format(platform::DateFormatter::Style::longStyle,
                                             platform::DateFormatter::Style::shortStyle, calendar);
        rows << DetailInfoRow{detailInfoText("Captured"), format.format(*created)};
    }
    // A screenshot that is neither kind of asset gets no source, file or size row; the rows after
    // this branch do not depend on the kind.
    if (const library::PhotosAsset* photos = screenshot.photosAsset()) {
        rows << DetailInfoRow{detailInfoText("Source"), photosLibraryName};
        if (photos->pixelWidth > 0 && photos->pixelHeight > 0) {
            rows << DetailInfoRow{detailInfoText("Size"), detailInfoSize(photos->pixelWidth, photos->pixelHeight)};
        }
    } else if (const library::CustomAsset* file = screenshot.customAsset()) {
        const QString path = file->url.toLocalFile();
        rows << DetailInfoRow{detailInfoText("Source"), detailInfoFolderName(path)};
        rows << DetailInfoRow{detailInfoText("File"), displayFileName(QFileInfo(path).fileName())};
        // Only presence is tested here, since detailImagePixelSize() already gives none unless
        // both sides are above 0.
        if (filePixelSize) rows << DetailInfoRow{detailInfoText("Size"), detailInfoSize(filePixelSize->width(), filePixelSize->height())};
    }
    // Application and title are tested separately, so a window with only a title still gets its
    // own row.
    if (capturedWindowInfo && detailInfoHasText(capturedWindowInfo->applicationName)) {
        rows << DetailInfoRow{detailInfoText("App"), *capturedWindowInfo->applicationName};
    }
    if (capturedWindowInfo && detailInfoHasText(capturedWindowInfo->windowTitle)) {
        rows << DetailInfoRow{detailInfoText("Window"), *capturedWindowInfo->windowTitle};
    }
    if (isHidden) rows << DetailInfoRow{detailInfoText("Status"), detailInfoText("Hidden from the library")};
    return rows;
}

// A file that does not open, an image without properties and a side of 0 or less all end in the
// same empty result, so a caller has one case to handle.
std::optional<QSize> detailImagePixelSize(const QString& path) {
    const std::optional<platform::ImageSource> source = platform::ImageSource::open(path);
    const std::optional<platform::ImageProperties> properties = source ? source->properties() : std::nullopt;
    if (!properties || properties->pixelWidth <= 0 || properties->pixelHeight <= 0) return std::nullopt;
    return QSize(properties->pixelWidth, properties->pixelHeight);
}

} // namespace glimmerdeck::ui
