#pragma once

#include "core/NotificationCenter.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

namespace glimmerdeck::ui {

class MainWindowSceneModel;

// What the main window shows and does around screenshot naming: a renamed file stays selected and
// keeps its place in the search results under its new path, and the renamer's notices appear in a
// "Screenshot Naming" alert until the user closes it, which clears the notice. Main thread only.
class ScreenshotRenamePresentation final : public QObject {
    Q_OBJECT

public:
    // The scene (with its renamer, when it has one) and `window` outlive the presentation. Renames are
    // those the scene's library posts on `notifications`.
    ScreenshotRenamePresentation(MainWindowSceneModel& scene, QWidget& window,
                                 NotificationCenter& notifications = NotificationCenter::defaultCenter());
    ~ScreenshotRenamePresentation() override;

    // "ScreenshotFileRenamed": without both URLs (local files) nothing changes.
    void handleScreenshotFileRenamed(const Notification& notification);
    // The notice's alert while it is on screen.
    QMessageBox* alert() const { return m_alert; }

private:
    void followNotice();

    MainWindowSceneModel& m_scene;
    QWidget& m_window;
    NotificationObservation m_renamedObserver;
    QPointer<QMessageBox> m_alert;
};

} // namespace glimmerdeck::ui
