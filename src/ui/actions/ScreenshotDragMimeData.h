#pragma once

#include "core/Clock.h"
#include "ui/actions/ScreenshotDragExportFolder.h"

#include <QList>
#include <QMimeData>
#include <QUrl>

#include <memory>

class QFile;

namespace glimmerdeck::ui {

// What a drag of screenshots out of the app carries: "text/uri-list" with one exported file per
// screenshot and, for a single screenshot, its image bytes under its own image type ("image/png" for
// a PNG). Nothing is exported until a receiver asks: retrieveData makes the export on the first request
// of the list (later requests of the same drag get the same files), and maps the image file for the
// bytes only when they are asked for.
//
// An export is a hard link in a new folder of the export folder, under the screenshot's file name: it
// costs no copy, however large the file, and whatever the receiver does with the link (move, delete)
// leaves the library's file where it is. Where no link can be made (the temporary folder on another
// file system, as a tmpfs runtime folder is) the URL is the library's file itself, offered for copying
// only; copying there would stall the window for as long as the copy takes, since a receiver's
// request is answered synchronously on the main thread. Each export starts the removal of expired
// exports on the thread pool. The image bytes handed out point into the mapping, so they are valid
// while this object lives: the transports send them before they return.
//
// Main thread only, like every QMimeData.
class ScreenshotDragMimeData final : public QMimeData {
    Q_OBJECT

public:
    static inline const QString uriListType = QStringLiteral("text/uri-list");

    // One dragged screenshot: its file on disk and the name the receiver sees.
    struct Item {
        QString file;
        QString name;
    };

    ScreenshotDragMimeData(QList<Item> items, ScreenshotDragExportFolder exports, std::shared_ptr<Clock> clock);
    ~ScreenshotDragMimeData() override;

    const QList<Item>& items() const { return m_items; }
    // The URLs handed out, once the list was asked for.
    const QList<QUrl>& exportedURLs() const { return m_exported; }
    bool hasExported() const { return m_hasExported; }

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

    // "image/png", "image/jpeg" or "image/heic" by the file's extension; empty for another.
    static QString imageTypeOf(const QString& file);

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    void exportItems() const;
    QByteArray mappedImage() const;

    const QList<Item> m_items;
    const ScreenshotDragExportFolder m_exports;
    const std::shared_ptr<Clock> m_clock;
    const QString m_imageType;
    mutable bool m_hasExported = false;
    mutable QList<QUrl> m_exported;
    mutable std::unique_ptr<QFile> m_imageFile;
    mutable const uchar* m_imageBytes = nullptr;
};

} // namespace glimmerdeck::ui
