#pragma once

#include "library/ScreenshotSourceSet.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

namespace glimmerdeck::ui {

class SearchBarView;
class SelectionViewModel;

// Feeds the selection header's bar from the window's selection: the number selected, "Cancel" that
// empties the selection, and the rename button, shown only when renaming is wired and a file
// screenshot is selected. Its search display always shows the placeholder with no background mark.
// Share and delete are the bar's own signals, for the host to connect. Main thread only.
class SearchSection final : public QObject {
    Q_OBJECT

public:
    struct Renaming {
        // The library's ordered list, read at the press.
        std::function<library::ScreenshotSourceSet()> libraryAssets;
        // Names the selected files, in library order; nothing while another naming run applies.
        std::function<void(const QList<QUrl>& files)> renameFiles;
    };

    // Both must outlive the section. Without `renaming` the rename button never shows.
    SearchSection(SearchBarView& bar, SelectionViewModel& selection, std::optional<Renaming> renaming = std::nullopt,
                  QObject* parent = nullptr);
    ~SearchSection() override;

    // The renamer's applying flag: the rename button is off while it holds.
    void setRenamerApplying(bool applying);

private:
    void refresh();
    void rename();

    SearchBarView& m_bar;
    SelectionViewModel& m_selection;
    std::optional<Renaming> m_renaming;
};

} // namespace glimmerdeck::ui
