/*
 * Answers a receiver's requests by type. The URL list makes the exports once and is then served
 * from m_exported; the image type maps the single item's file and hands out bytes that point into
 * the mapping. Both results are kept in mutable members because Qt asks through const methods.
 */
#include "ui/actions/ScreenshotDragMimeData.h"

#include "core/Executor.h"
#include "core/FileNameCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace glimmerdeck::ui {

// m_imageType reads the member m_items, since the parameter has been moved from by then; this
// relies on m_items being declared before it.
ScreenshotDragMimeData::ScreenshotDragMimeData(QList<Item> items, ScreenshotDragExportFolder exports,
                                               std::shared_ptr<Clock> clock)
    : m_items(std::move(items)), m_exports(std::move(exports)), m_clock(std::move(clock)),
      m_imageType(m_items.size() == 1 ? imageTypeOf(m_items.front().file) : QString()) {}

ScreenshotDragMimeData::~ScreenshotDragMimeData() {
    // m_imageBytes is set only by a successful map, so m_imageFile exists here, and it is
    // destroyed only after this body.
    if (m_imageBytes) m_imageFile->unmap(const_cast<uchar*>(m_imageBytes));
}

QString ScreenshotDragMimeData::imageTypeOf(const QString& file) {
    const QString extension = QFileInfo(file).suffix().toLower();
    if (extension == QLatin1String("png")) return QStringLiteral("image/png");
    if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg")) return QStringLiteral("image/jpeg");
    if (extension == QLatin1String("heic")) return QStringLiteral("image/heic");
    return {};
}

QStringList ScreenshotDragMimeData::formats() const {
    QStringList formats{uriListType};
    if (!m_imageType.isEmpty()) formats.append(m_imageType);
    return formats;
}

bool ScreenshotDragMimeData::hasFormat(const QString& mimeType) const { return formats().contains(mimeType); }

QVariant ScreenshotDragMimeData::retrieveData(const QString& mimeType, QMetaType type) const {
    if (mimeType == uriListType) {
        exportItems();
        // A list for urls(); the text of the list for a transport that asks for bytes.
        if (type.id() == QMetaType::QVariantList || type.id() == QMetaType::QUrl) {
            QVariantList urls;
            for (const QUrl& url : m_exported) urls.append(url);
            return urls;
        }
        QByteArray text;
        // Every URL ends in CRLF, the last one included, as the text/uri-list format asks.
        for (const QUrl& url : m_exported) text += url.toEncoded() + "\r\n";
        return text;
    }
    if (!m_imageType.isEmpty() && mimeType == m_imageType) return mappedImage();
    return {};
}

void ScreenshotDragMimeData::exportItems() const {
    if (m_hasExported) return;
    // A second pass would create new folders and append again, so two items would end up as four
    // URLs.
    m_hasExported = true;
    for (const Item& item : m_items) {
        const std::optional<QString> path = m_exports.makeExportPath(item.name);
        if (path && ::link(encodeFileName(item.file).constData(), encodeFileName(*path).constData()) == 0) {
            m_exported.append(externalFileURL(*path));
            continue;
        }
        // The link failed, so the new folder is still empty and rmdir can take it away.
        if (path) QDir().rmdir(QFileInfo(*path).path());
        m_exported.append(externalFileURL(item.file));
    }
    // The task holds its own copies of the folder and the time, because this object may be gone
    // before the pool runs it.
    Executor::pool().post([exports = m_exports, now = m_clock->wallNow()] { exports.removeExpired(now); });
}

QByteArray ScreenshotDragMimeData::mappedImage() const {
    if (!m_imageBytes) {
        // Mapped, not read: the pages come in as the transport sends them, never all at once here.
        m_imageFile = std::make_unique<QFile>();
        // An empty file cannot be mapped. On any failure here m_imageBytes stays null, so the next
        // request opens the file afresh.
        if (!openFileForReading(*m_imageFile, m_items.front().file) || m_imageFile->size() == 0) return {};
        m_imageBytes = m_imageFile->map(0, m_imageFile->size());
        if (!m_imageBytes) return {};
    }
    return QByteArray::fromRawData(reinterpret_cast<const char*>(m_imageBytes), m_imageFile->size());
}

} // namespace glimmerdeck::ui
