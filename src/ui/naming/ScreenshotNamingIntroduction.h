#pragma once

#include "core/Clock.h"
#include "ui/naming/ScreenshotNamingAvailabilityView.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <memory>

class QCheckBox;
class QPushButton;
class QScrollArea;

namespace glimmerdeck::naming {
class ScreenshotRenamer;
}

namespace glimmerdeck::ui {

// The one-time sheet that introduces descriptive file names: the rename command, whether an
// on-device language model can write the names, and a checkbox per watched folder for naming new
// screenshots there automatically. Ticks are only pending until "Done": only the folders the user
// toggled are written to the renamer, each from the current time; "Not Now" (Escape) drops them.
// Main thread only.
class ScreenshotNamingIntroduction final : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 460;
    static constexpr int rowHeight = 30;
    static constexpr int maximumListHeight = 160;

    struct Dependencies {
        QList<QUrl> folders;                          // offered in this order
        naming::ScreenshotRenamer* renamer = nullptr; // required, outlives the sheet
        std::shared_ptr<Clock> clock;                 // the start of naming; empty: the system clock
        QString homePath;                             // shortened to "~/" in the labels; empty: none
        ScreenshotNamingAvailability availability = ScreenshotNamingAvailability::deviceNotEligible;
    };

    explicit ScreenshotNamingIntroduction(Dependencies dependencies, QWidget* parent = nullptr);
    ~ScreenshotNamingIntroduction() override;

    // The folder's path with a leading home folder (followed by "/") written as "~/".
    static QString folderLabel(const QUrl& folder, const QString& homePath);
    // The list's height for `count` folders: 30 per folder, at most 160.
    static int listHeight(qsizetype count);

    // None without folders.
    QScrollArea* folderList() const { return m_list; }
    QList<QCheckBox*> checkboxes() const { return m_checkboxes; }
    // None without folders.
    QPushButton* notNowButton() const { return m_notNow; }
    // "Done", or "Got It" without folders.
    QPushButton& confirmButton() const { return *m_confirm; }

private:
    void confirm();

    Dependencies m_dependencies;
    QMap<int, bool> m_changes; // by folder position: only the toggled ones
    QScrollArea* m_list = nullptr;
    QList<QCheckBox*> m_checkboxes;
    QPushButton* m_notNow = nullptr;
    QPushButton* m_confirm = nullptr;
};

} // namespace glimmerdeck::ui
