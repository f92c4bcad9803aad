#pragma once

#include "core/TaskHandle.h"
#include "ui/actions/ShareTarget.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <optional>

class QMenu;
class QWidget;

namespace glimmerdeck::ui {

// Opens the share menu (one entry per ShareTarget) for the files of a request, on the lower edge of
// its anchor, the share button. Three rules hold:
//  - It never opens the menu inside the call that asks for it: opening waits for the next turn of the
//    main thread's event loop, so the caller's own update and the work already queued run first.
//  - A request ends when the menu opens or when the presenter gives up on it; isRequested() turns
//    false then, so every request shows as a short true-then-false pulse.
//  - There is never a second menu while one is on screen: a request made meanwhile waits and opens
//    when the open menu closes (an entry picked or the menu dismissed).
// It gives up, silently, on a request without files, with no targets, or whose anchor is gone or not
// visible when its turn comes. The menu belongs to the anchor's window and deletes itself when it
// closes; destroying the presenter forgets an open menu without closing it (its entries still
// share) and drops a request that has not opened. Main thread only.
class SharePickerPresenter : public QObject {
    Q_OBJECT

public:
    // `anchor` is held weakly.
    SharePickerPresenter(QWidget* anchor, QList<ShareTarget> targets, QObject* parent = nullptr);
    ~SharePickerPresenter() override;

    // Asks for a menu sharing `files` (local file URLs). Replaces a request that has not opened yet.
    void request(QList<QUrl> files);
    // Withdraws the request that has not opened yet; an open menu stays.
    void cancelRequest();

    bool isRequested() const { return m_pendingFiles.has_value(); }
    // The menu on screen; null while none is.
    QMenu* activeMenu() const { return m_activeMenu; }

Q_SIGNALS:
    void requestedChanged(bool requested);
    void menuOpened(QMenu* menu);

private:
    void setPendingFiles(std::optional<QList<QUrl>> files);
    void schedulePresentationIfNeeded();
    void presentPendingRequest();
    void menuClosed(QMenu* menu);

    QPointer<QWidget> m_anchor;
    const QList<ShareTarget> m_targets;
    std::optional<QList<QUrl>> m_pendingFiles;
    std::shared_ptr<TaskHandle> m_presentationTask; // the deferred opening, while scheduled
    QMenu* m_activeMenu = nullptr; // cleared when it hides or is destroyed
};

} // namespace glimmerdeck::ui
