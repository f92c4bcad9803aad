#include "ui/actions/SharePickerPresenter.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QWidget>

namespace glimmerdeck::ui {

SharePickerPresenter::SharePickerPresenter(QWidget* anchor, QList<ShareTarget> targets, QObject* parent)
    : QObject(parent), m_anchor(anchor), m_targets(std::move(targets)) {}

SharePickerPresenter::~SharePickerPresenter() = default;

void SharePickerPresenter::request(QList<QUrl> files) {
    setPendingFiles(std::move(files));
    schedulePresentationIfNeeded();
}

void SharePickerPresenter::cancelRequest() {
    if (m_presentationTask) m_presentationTask->cancel();
    m_presentationTask.reset();
    setPendingFiles(std::nullopt);
}

void SharePickerPresenter::setPendingFiles(std::optional<QList<QUrl>> files) {
    const bool wasRequested = isRequested();
    m_pendingFiles = std::move(files);
    if (isRequested() != wasRequested) Q_EMIT requestedChanged(isRequested());
}

void SharePickerPresenter::schedulePresentationIfNeeded() {
    if (m_activeMenu || !m_pendingFiles || m_presentationTask) return;
    // Starts on the next turn of the event loop; the presenter may be gone by then.
    m_presentationTask = TaskHandle::start([self = QPointer(this)](CancellationToken token) -> QCoro::Task<> {
        if (!token.isCancelled() && self) self->presentPendingRequest();
        co_return;
    });
}

void SharePickerPresenter::presentPendingRequest() {
    m_presentationTask.reset();
    if (!m_pendingFiles) return;
    const QList<QUrl> files = *m_pendingFiles;
    setPendingFiles(std::nullopt);
    if (files.isEmpty() || m_targets.isEmpty() || !m_anchor || !m_anchor->isVisible()) return;

    auto* menu = new QMenu(m_anchor->window());
    menu->setAccessibleName(tr("Share"));
    for (const ShareTarget& target : m_targets) {
        QAction* entry = menu->addAction(target.title);
        if (!target.iconName.isEmpty()) entry->setIcon(QIcon::fromTheme(target.iconName));
        // The menu, not the presenter, carries the share: a pick still shares after the presenter is gone.
        connect(entry, &QAction::triggered, menu, [share = target.share, files] { share(files); });
    }
    // Hidden before a picked entry's action runs; deleted only once that has run.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    // A menu can also go without hiding first, with the window that owns it.
    connect(menu, &QMenu::aboutToHide, this, [this, menu] { menuClosed(menu); });
    connect(menu, &QObject::destroyed, this, [this, menu] { menuClosed(menu); });
    m_activeMenu = menu;

    const int menuWidth = menu->sizeHint().width();
    const QPoint corner(m_anchor->isRightToLeft() ? m_anchor->width() - menuWidth : 0, m_anchor->height());
    menu->popup(m_anchor->mapToGlobal(corner));
    Q_EMIT menuOpened(menu);
}

void SharePickerPresenter::menuClosed(QMenu* menu) {
    if (menu != m_activeMenu) return;
    m_activeMenu = nullptr;
    schedulePresentationIfNeeded();
}

} // namespace glimmerdeck::ui
