/*
 * Derives the toolbar search bar's badge and tooltip from one Inputs snapshot and passes the bar's
 * edits and submissions on to the search view model. The watched signals, and the setters for
 * values held in the snapshot, end in refresh(), which takes a new snapshot and writes the whole
 * bar from it. An edit therefore makes a round trip: the bar reports it, the view model stores it
 * as the draft, and the draft's change signal writes it back. The status and help decisions are
 * static and read nothing but the snapshot, so they can be followed without a scene.
 */
#include "ui/window/ContentToolbarSearchSection.h"

#include "ui/models/MainWindowSceneModel.h"
#include "ui/search/SearchViewModel.h"

#include <QFileInfo>

namespace glimmerdeck::ui {
namespace {

// QFileInfo gives an empty file name for a path ending in a slash, so trailing slashes go first:
// "/home/me/Shots//" becomes "/home/me/Shots" and yields "Shots". The length check stops at "/",
// whose name is empty.
QString contentToolbarFolderName(const QUrl& folder) {
    QString path = folder.toLocalFile();
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    return QFileInfo(path).fileName();
}

} // namespace

// The order of the tests is the precedence: a disabled bar or blank submitted text is idle
// whatever else is going on, and a pending search hides the refining state and the count.
ToolbarSearchBar::Status ContentToolbarSearchSection::searchStatus(const Inputs& inputs) {
    using Status = ToolbarSearchBar::Status;
    if (!inputs.isEnabled) return Status::idle();
    if (inputs.searchText.trimmed().isEmpty()) return Status::idle();
    if (inputs.isSearchPending) return Status::pending();
    if (inputs.isRefiningVisualResults) return Status::refining();
    // Nothing found is not final while setup still runs: 0 displayed with setup work shows
    // pending, and turns to empty once that work ends.
    if (inputs.displayedCount == 0) return inputs.hasSetupWork ? Status::pending() : Status::empty();
    return Status::results(inputs.displayedCount);
}

QString ContentToolbarSearchSection::helpText(const Inputs& inputs) {
    if (!inputs.isEnabled) return inputs.placeholder;
    const QString draft = inputs.draftSearchText.trimmed();
    // Both sides are trimmed, so "cat " typed over a submitted "cat" is not an unsent edit and the
    // tooltip goes on describing the scope.
    if (draft != inputs.searchText.trimmed())
        return draft.isEmpty() ? tr("Press Return to clear the current search") : tr("Press Return to search");
    if (inputs.hasSetupWork) return tr("Search now; results will improve as setup finishes");
    switch (inputs.viewMode.kind) {
    case library::ViewMode::Case::folder:
        return tr("Search screenshots in ") + contentToolbarFolderName(inputs.viewMode.folderURL);
    case library::ViewMode::Case::photosLibrary: return tr("Search screenshots in ") + inputs.photosLibraryName;
    case library::ViewMode::Case::allScreenshots:
    case library::ViewMode::Case::recent: return tr("Search all screenshots");
    }
    return {};
}

std::optional<ToolbarSearchBar::Scope> ContentToolbarSearchSection::scopeFor(const library::ViewMode& mode,
                                                                             const QString& photosLibraryName) {
    const auto scope = [](QString title, const char* symbol) {
        // The width is measured before the title is moved into the scope; inside the braces it
        // would be read after the move.
        const double width = ToolbarSearchBar::measureChipContentWidth(title);
        return ToolbarSearchBar::Scope{std::move(title), QString::fromLatin1(symbol), width};
    };
    switch (mode.kind) {
    case library::ViewMode::Case::folder: return scope(contentToolbarFolderName(mode.folderURL), "folder");
    case library::ViewMode::Case::photosLibrary: return scope(photosLibraryName, "photo.on.rectangle.angled");
    case library::ViewMode::Case::allScreenshots:
    case library::ViewMode::Case::recent: return std::nullopt;
    }
    return std::nullopt;
}

ContentToolbarSearchSection::ContentToolbarSearchSection(ToolbarSearchBar& bar, MainWindowSceneModel& scene,
                                                         std::shared_ptr<LaunchTimingMarking> launchTiming,
                                                         QObject* parent)
    : QObject(parent), m_bar(bar), m_scene(scene), m_launchTiming(std::move(launchTiming)) {
    SearchViewModel& search = m_scene.searchViewModel();
    // The binding's write: only while enabled; a disabled bar takes no input anyway.
    connect(&m_bar, &ToolbarSearchBar::textEdited, this, [this](const QString& text) {
        SearchViewModel& model = m_scene.searchViewModel();
        // Text equal to the draft is dropped before the timing mark, so an edit that changes
        // nothing is neither marked nor sent to the view model.
        if (!m_isEnabled || text == model.draftSearchText()) return;
        if (m_launchTiming) m_launchTiming->mark(LaunchPhase::searchFieldTextChanged);
        model.draftTextDidChange(text);
    });
    connect(&m_bar, &ToolbarSearchBar::submitted, this, [this](const QString& text) {
        if (m_isEnabled) m_scene.searchViewModel().submitSearch(text);
    });
    // The list needs all its signals to have one type, so a signal with other parameters has to be
    // connected separately.
    for (const auto signal :
         {&SearchViewModel::searchTextChanged, &SearchViewModel::draftSearchTextChanged,
          &SearchViewModel::presentedQueryChanged, &SearchViewModel::isSearchSpinnerVisibleChanged,
          &SearchViewModel::isRefiningVisualResultsChanged, &SearchViewModel::isCorpusPendingChanged})
        connect(&search, signal, this, &ContentToolbarSearchSection::refresh);
    connect(&m_scene, &MainWindowSceneModel::displayedAssetsChanged, this, &ContentToolbarSearchSection::refresh);
    connect(&m_scene, &MainWindowSceneModel::viewModeChanged, this, &ContentToolbarSearchSection::refresh);
    // setSearchEnabled() returns early when the value is unchanged, so the initial disabled state
    // has to be pushed to the bar here.
    m_bar.setSearchEnabled(m_isEnabled);
    refresh();
}

ContentToolbarSearchSection::~ContentToolbarSearchSection() = default;

void ContentToolbarSearchSection::setSearchEnabled(bool enabled) {
    if (m_isEnabled == enabled) return;
    m_isEnabled = enabled;
    m_bar.setSearchEnabled(enabled);
    refresh();
}

void ContentToolbarSearchSection::setPlaceholder(const QString& placeholder) {
    if (m_placeholder == placeholder) return;
    m_placeholder = placeholder;
    m_bar.setPlaceholder(placeholder);
    refresh();
}

// Goes straight to the bar without a refresh, since neither the status nor the tooltip depends on
// the scope chip.
void ContentToolbarSearchSection::setScope(std::optional<ToolbarSearchBar::Scope> scope) {
    m_bar.setScope(std::move(scope));
}

void ContentToolbarSearchSection::setPreferredWidth(double width) { m_bar.setPreferredWidth(width); }

void ContentToolbarSearchSection::setHasSetupWork(bool hasSetupWork) {
    if (m_hasSetupWork == hasSetupWork) return;
    m_hasSetupWork = hasSetupWork;
    refresh();
}

ContentToolbarSearchSection::Inputs ContentToolbarSearchSection::inputs() const {
    const SearchViewModel& search = m_scene.searchViewModel();
    Inputs inputs;
    inputs.isEnabled = m_isEnabled;
    inputs.placeholder = m_placeholder;
    inputs.searchText = search.searchText();
    inputs.draftSearchText = search.draftSearchText();
    // The view model's "still waiting for the submitted text's results".
    inputs.isSearchPending = search.hasActiveSubmittedSearch();
    inputs.isRefiningVisualResults = search.isRefiningVisualResults();
    inputs.displayedCount = m_scene.displayedAssets().size();
    inputs.hasSetupWork = m_hasSetupWork;
    inputs.viewMode = m_scene.viewMode();
    inputs.photosLibraryName = m_scene.photos().libraryFolder().name();
    return inputs;
}

void ContentToolbarSearchSection::refresh() {
    const Inputs current = inputs();
    m_bar.setText(current.draftSearchText);
    m_bar.setStatus(searchStatus(current));
    // This is about submitted text being present, not about a search still running: with "cat"
    // submitted it stays true after the results arrive and while the draft is edited, until blank
    // text replaces the submitted one.
    m_bar.setHasActiveSubmittedSearch(!current.searchText.trimmed().isEmpty());
    m_bar.setToolTip(helpText(current));
}

} // namespace glimmerdeck::ui
