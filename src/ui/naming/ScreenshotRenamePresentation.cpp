/*
 * Links the renamer and the library's rename notifications to the window. A rename notification is
 * checked for two file paths and passed to the selection and the search results. The renamer's
 * notice drives at most one alert: followNotice() opens, updates or closes it to match. Closing
 * the alert clears the notice, which calls followNotice() again, so the alert pointer is reset
 * first.
 */
#include "ui/naming/ScreenshotRenamePresentation.h"

#include "library/AppNotifications.h"
#include "library/CustomAsset.h"
#include "naming/ScreenshotRenamer.h"
#include "sources/LibrarySession.h"
#include "sources/ScreenshotLibrary.h"
#include "ui/models/MainWindowSceneModel.h"
#include "ui/models/SelectionViewModel.h"
#include "ui/search/SearchViewModel.h"

#include <QUrl>

namespace glimmerdeck::ui {

namespace {

// The local path a user-info value names; empty when it is no file URL.
QString filePathIn(const QVariantMap& userInfo, const QString& key) {
    const QVariant value = userInfo.value(key);
    // The type must be exactly QUrl; toUrl() alone would also convert a string.
    if (value.metaType() != QMetaType::fromType<QUrl>()) return {};
    const QUrl url = value.toUrl();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

} // namespace

ScreenshotRenamePresentation::ScreenshotRenamePresentation(MainWindowSceneModel& scene, QWidget& window,
                                                           NotificationCenter& notifications)
    : QObject(&window), m_scene(scene), m_window(window) {
    m_renamedObserver = notifications.addObserver(library::AppNotification::screenshotFileRenamed,
                                                  &scene.session().library(), this,
                                                  [this](const Notification& notification) {
                                                      handleScreenshotFileRenamed(notification);
                                                  });
    if (naming::ScreenshotRenamer* renamer = m_scene.renamer()) {
        connect(renamer, &naming::ScreenshotRenamer::noticeChanged, this, &ScreenshotRenamePresentation::followNotice);
        // Picks up a notice that was set before the connection existed.
        followNotice();
    }
}

ScreenshotRenamePresentation::~ScreenshotRenamePresentation() {
    // The alert is a child of the window, so it could otherwise stay on screen after this object
    // is gone.
    if (m_alert) delete m_alert.data();
}

void ScreenshotRenamePresentation::handleScreenshotFileRenamed(const Notification& notification) {
    const QString original = filePathIn(notification.userInfo, library::AppNotificationKey::original);
    const QString renamed = filePathIn(notification.userInfo, library::AppNotificationKey::renamed);
    if (original.isEmpty() || renamed.isEmpty()) return;
    m_scene.selectionViewModel().replaceSelectedItem(original, renamed);
    m_scene.searchViewModel().handleAssetRenamed(original, library::CustomAsset(QUrl::fromLocalFile(renamed)));
}

void ScreenshotRenamePresentation::followNotice() {
    naming::ScreenshotRenamer* renamer = m_scene.renamer();
    // Used without a null check: this method is connected and called only when the scene has a
    // renamer.
    const std::optional<QString> notice = renamer->notice();
    if (!notice) {
        // Closing emits `finished`; its handler then finds no notice and leaves the renamer alone.
        if (m_alert) m_alert->close();
        return;
    }
    // A newer notice replaces the text of the open alert instead of stacking a second one.
    if (m_alert) {
        m_alert->setText(*notice);
        return;
    }
    auto* alert = new QMessageBox(QMessageBox::Warning, tr("Screenshot Naming"), *notice, QMessageBox::Ok, &m_window);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    // `this` as context object keeps the handler from running once the presentation is destroyed.
    connect(alert, &QMessageBox::finished, this, [this, renamer] {
        // Forgotten first: clearing the notice comes back here through followNotice.
        m_alert = nullptr;
        if (renamer->notice()) renamer->setNotice(std::nullopt);
    });
    m_alert = alert;
    // open() returns at once, unlike exec(), so the user's answer arrives through `finished`.
    alert->open();
}

} // namespace glimmerdeck::ui
