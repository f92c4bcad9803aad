#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

class QMimeData;
class QWidget;

namespace glimmerdeck::ui {

// Makes the gallery's widgets a drop target for files and folders. Installed on a widget (the grid's
// viewport, the empty state), it offers to take a drag that carries at least one local file URL,
// follows the hover in isDropTargeted, and on a drop keeps the URLs that name an existing folder or an
// existing file with a supported image extension (compared lowercased). Only local file URLs count:
// a web or other URL is never looked up on the disk. A drop that keeps something is accepted and its
// URLs go to filesDropped in one call, in the drag's order, duplicates included; a drop that keeps
// nothing is refused and nothing is called. Every decision is logged in the app-lifecycle category,
// paths only as stable tokens.
//
// Main thread only. A drop examines each path once (one stat); it lists no folder and reads no file.
class GalleryDropTarget final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isDropTargeted READ isDropTargeted NOTIFY isDropTargetedChanged)

public:
    static const QStringList supportedImageExtensions; // "png", "jpg", "jpeg", "heic"

    explicit GalleryDropTarget(QObject* parent = nullptr);

    // Lets `widget` take drops and routes its drag events here; the target does not own it.
    void install(QWidget* widget);
    void uninstall(QWidget* widget);

    bool isDropTargeted() const { return m_isDropTargeted; }

    // A drag is offered when it carries at least one local file URL.
    static bool offersFiles(const QMimeData& mime);
    // The URLs of the drop that are kept, in order; logs every item's verdict.
    static QList<QUrl> keptURLs(const QMimeData& mime);

Q_SIGNALS:
    void isDropTargetedChanged(bool isDropTargeted);
    // At least one URL, once per accepted drop.
    void filesDropped(const QList<QUrl>& urls);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setDropTargeted(bool targeted);

    bool m_isDropTargeted = false;
};

} // namespace glimmerdeck::ui
