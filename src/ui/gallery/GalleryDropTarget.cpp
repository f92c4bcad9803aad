/*
 * Filters the drag events of the widgets it is installed on and turns them into a hover flag and a
 * list of accepted URLs. Enter and move events get a cheap answer from offersFiles(), which looks
 * at URL schemes alone; the disk is consulted in keptURLs(), once the drop arrives. All watched
 * widgets share the one hover flag.
 */
#include "ui/gallery/GalleryDropTarget.h"

#include "logging/AppLogger.h"
#include "logging/LogPrivacyRedactor.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QWidget>

namespace glimmerdeck::ui {

namespace {

constexpr auto kGalleryDropCategory = LoggingConfig::Category::appLifecycle;

// The index is the loop's own, so the first item is logged as Item 0.
QString galleryDropItemPrefix(qsizetype index) { return QStringLiteral("   Item %1: ").arg(index); }

} // namespace

// Entries must be lowercase: keptURLs() lowercases the suffix before looking it up, so "PHOTO.JPG"
// matches "jpg".
const QStringList GalleryDropTarget::supportedImageExtensions{QStringLiteral("png"), QStringLiteral("jpg"),
                                                              QStringLiteral("jpeg"), QStringLiteral("heic")};

GalleryDropTarget::GalleryDropTarget(QObject* parent) : QObject(parent) {}

void GalleryDropTarget::install(QWidget* widget) {
    // Qt delivers drag events only to widgets that accept drops; without this the filter would see
    // none.
    widget->setAcceptDrops(true);
    widget->installEventFilter(this);
}

void GalleryDropTarget::uninstall(QWidget* widget) {
    widget->removeEventFilter(this);
    widget->setAcceptDrops(false);
}

bool GalleryDropTarget::offersFiles(const QMimeData& mime) {
    if (!mime.hasUrls()) return false;
    const QList<QUrl> urls = mime.urls();
    // One local file is enough, so a mixed drag is offered too and keptURLs() sorts out the rest
    // item by item.
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

QList<QUrl> GalleryDropTarget::keptURLs(const QMimeData& mime) {
    const QList<QUrl> urls = mime.hasUrls() ? mime.urls() : QList<QUrl>{};
    AppLogger::info(QStringLiteral("📥 Drop received with %1 item(s)").arg(urls.size()), kGalleryDropCategory);
    QList<QUrl> kept;
    for (qsizetype i = 0; i < urls.size(); ++i) {
        const QUrl& url = urls[i];
        const QString prefix = galleryDropItemPrefix(i);
        // Only a file URL names something on this disk; another scheme's path may happen to exist here.
        if (!url.isLocalFile()) {
            AppLogger::warning(prefix + QStringLiteral("✗ Not a local file (scheme: %1)").arg(url.scheme()),
                               kGalleryDropCategory);
            continue;
        }
        const QString path = url.toLocalFile();
        // The path is cleaned before it becomes a token, so "/a/./b" and "/a/b" are logged alike.
        AppLogger::info(prefix + QStringLiteral("resolved URL - ") +
                            LogPrivacyRedactor::stableToken(QDir::cleanPath(path), QStringLiteral("item")),
                        kGalleryDropCategory);
        // The order of the tests matters: a folder is taken before its suffix is looked at, so one
        // named "shots.old" is kept. QFileInfo follows symbolic links, so a link to a missing
        // target counts as not existing.
        const QFileInfo info(path);
        if (!info.exists()) {
            AppLogger::warning(prefix + QStringLiteral("✗ File doesn't exist at expected path"), kGalleryDropCategory);
        } else if (info.isDir()) {
            AppLogger::info(prefix + QStringLiteral("✓ Folder accepted"), kGalleryDropCategory);
            kept.append(url);
        } else if (supportedImageExtensions.contains(info.suffix().toLower())) {
            AppLogger::info(prefix + QStringLiteral("✓ Image file accepted"), kGalleryDropCategory);
            kept.append(url);
        } else {
            AppLogger::warning(prefix + QStringLiteral("✗ Unsupported file type: ") + info.suffix(), kGalleryDropCategory);
        }
    }
    AppLogger::info(QStringLiteral("📥 Drop processing complete: %1 valid items").arg(kept.size()), kGalleryDropCategory);
    return kept;
}

// Returning true ends the event here; false passes it on to the widget's own handling.
bool GalleryDropTarget::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* enter = static_cast<QDragEnterEvent*>(event);
        if (!offersFiles(*enter->mimeData())) return false;
        enter->acceptProposedAction();
        setDropTargeted(true);
        return true;
    }
    case QEvent::DragMove: {
        auto* move = static_cast<QDragMoveEvent*>(event);
        if (!offersFiles(*move->mimeData())) return false;
        move->acceptProposedAction();
        return true;
    }
    case QEvent::DragLeave:
        setDropTargeted(false);
        return false;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // Qt sends no DragLeave after a drop, so the hover has to end here, before the early
        // returns and before filesDropped is emitted.
        setDropTargeted(false);
        if (!offersFiles(*drop->mimeData())) return false;
        const QList<QUrl> kept = keptURLs(*drop->mimeData());
        // Reached when a drag passed offersFiles() but nothing survived, such as a single text
        // file.
        if (kept.isEmpty()) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        Q_EMIT filesDropped(kept);
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

void GalleryDropTarget::setDropTargeted(bool targeted) {
    // The signal marks real changes only, and the flag is set first so that a slot reading
    // isDropTargeted() sees the new value.
    if (m_isDropTargeted == targeted) return;
    m_isDropTargeted = targeted;
    Q_EMIT isDropTargetedChanged(targeted);
}

} // namespace glimmerdeck::ui
