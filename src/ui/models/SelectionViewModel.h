#pragma once

#include "library/ImageLoadingContext.h"
#include "library/ScreenshotShareItems.h"
#include "library/ScreenshotSourceSet.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace glimmerdeck::ui {

// The multiple selection of the main window's grid, kept as screenshot ids so that it survives
// changes of the shown list, and the rules by which clicks (Ctrl toggles, Shift extends from the
// anchor), arrow keys and commands change it. The anchor is a position in the list shown at the time
// and is checked against the bounds of the list before every use. Main thread only; the change
// signals fire only on real changes.
class SelectionViewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QSet<QString> selectedItems READ selectedItems NOTIFY selectedItemsChanged)
    Q_PROPERTY(std::optional<qsizetype> lastSelectedIndex READ lastSelectedIndex NOTIFY lastSelectedIndexChanged)

public:
    using PrepareShareItem = std::function<library::ShareItem(const library::ScreenshotSource&, const QImage&)>;

    struct Dependencies {
        // The collaborators of a share's image loads, taken when the share starts.
        std::function<library::ImageLoadingContext()> imageLoading = &library::ImageLoadingContext::shared;
        // Turns a screenshot and its image into one share item (main thread). Empty: the share files
        // of the user's own temporary folder.
        PrepareShareItem prepareShareItem;
    };

    // With the process-wide image loading and share files.
    explicit SelectionViewModel(QObject* parent = nullptr);
    explicit SelectionViewModel(Dependencies dependencies, QObject* parent = nullptr);

    // Ids of the selected screenshots.
    const QSet<QString>& selectedItems() const { return m_selectedItems; }
    // The position last Ctrl-clicked or stepped to: the anchor of Shift ranges and of stepping.
    std::optional<qsizetype> lastSelectedIndex() const { return m_lastSelectedIndex; }

    // A click on the screenshot at `index` of the shown list. False when the grid should treat it as a
    // plain tap that opens the screenshot: no modifier (or Shift without an anchor) and nothing selected.
    bool handleClick(const library::ScreenshotSource& screenshot, qsizetype index,
                     const library::ScreenshotSourceSet& shown, Qt::KeyboardModifiers modifiers);
    // Adds every screenshot of the list, keeping what was selected; the anchor stays.
    void selectAll(const library::ScreenshotSourceSet& screenshots);
    // Where keyboard stepping starts: the anchor while it lies in the list and is selected, else the
    // first selected position; none with nothing selected.
    std::optional<qsizetype> keyboardAnchorIndex(const library::ScreenshotSourceSet& shown) const;
    // Selects only the screenshot `step` positions from the keyboard anchor (position 0 without one),
    // clamped to the list, and makes it the anchor. An empty list changes nothing.
    void moveSelection(int step, const library::ScreenshotSourceSet& shown);
    bool isSelected(const library::ScreenshotSource& screenshot) const {
        return m_selectedItems.contains(screenshot.id());
    }
    void clearSelection();
    // A renamed screenshot stays selected under its new id, in one change; an unselected one changes nothing.
    void replaceSelectedItem(const QString& oldID, const QString& newID);
    // A selected file screenshot's URL (which one of several is not defined); none when only Photos
    // items are selected.
    std::optional<QUrl> firstSelectedFileURL() const;
    // The files an action started on `fileURL` covers: every selected file in library order when the
    // file is selected (Photos items left out), else the file alone. The file itself is always covered.
    QList<QUrl> fileURLsForAction(const QUrl& fileURL, const library::ScreenshotSourceSet& library) const;
    // Loads the full image of each screenshot in turn, prepares a share item for each one that loaded,
    // and asks for the share picker with them when there is at least one.
    QCoro::Task<> shareAssets(library::ScreenshotSourceSet screenshots);

Q_SIGNALS:
    void selectedItemsChanged();
    void lastSelectedIndexChanged();
    // The view opens the share picker with these items.
    void sharePickerRequested(const QList<glimmerdeck::library::ShareItem>& items);

private:
    void setSelectedItems(QSet<QString> items);
    void setLastSelectedIndex(std::optional<qsizetype> index);

    Dependencies m_dependencies;
    QSet<QString> m_selectedItems;
    std::optional<qsizetype> m_lastSelectedIndex;
};

} // namespace glimmerdeck::ui
