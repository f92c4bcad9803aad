/*
 * Keeps the selection bar and the selection model in step: a selection change updates the bar's
 * count and rename button, while the bar's cancel and rename signals act back on the selection or
 * call the renaming hook.
 */
#include "ui/gallery/SearchSection.h"

#include "ui/gallery/SearchBarView.h"
#include "ui/models/SelectionViewModel.h"

namespace glimmerdeck::ui {

SearchSection::SearchSection(SearchBarView& bar, SelectionViewModel& selection, std::optional<Renaming> renaming,
                             QObject* parent)
    : QObject(parent), m_bar(bar), m_selection(selection), m_renaming(std::move(renaming)) {
    m_bar.setPresentation({});
    connect(&m_selection, &SelectionViewModel::selectedItemsChanged, this, &SearchSection::refresh);
    connect(&m_bar, &SearchBarView::cancelRequested, this, [this] { m_selection.clearSelection(); });
    connect(&m_bar, &SearchBarView::renameRequested, this, &SearchSection::rename);
    // The signal reports only later changes, so the bar is filled once from the selection as it
    // stands now.
    refresh();
}

SearchSection::~SearchSection() = default;

void SearchSection::setRenamerApplying(bool applying) { m_bar.setRenameEnabled(!applying); }

void SearchSection::refresh() {
    m_bar.setSelectedCount(m_selection.selectedItems().size());
    m_bar.setRenameVisible(m_renaming && m_selection.firstSelectedFileURL().has_value());
}

void SearchSection::rename() {
    if (!m_renaming) return;
    // Read again at the press; with no file selected by then, nothing is renamed.
    const std::optional<QUrl> file = m_selection.firstSelectedFileURL();
    if (!file) return;
    // Every selected file the library lists, in its order; Photos items are left out.
    m_renaming->renameFiles(m_selection.fileURLsForAction(*file, m_renaming->libraryAssets()));
}

} // namespace glimmerdeck::ui
