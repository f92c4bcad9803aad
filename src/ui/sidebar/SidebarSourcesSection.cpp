/*
 * Builds the sidebar's Library and Folders rows and keeps them in step with the inputs and the
 * folder view model. New inputs, a change signal of the view model or a new Desktop provider lead
 * to apply(), which classifies the folders into m_folders, then fills the Library rows from
 * m_inputs and the folder rows from both. Clicks and menu choices go the other way, through the
 * callbacks in m_inputs, and the new state shows once apply() runs again. Most rows live as long
 * as the section; those of the other folders, and their notes, come and go with the list.
 */
#include "ui/sidebar/SidebarSourcesSection.h"

#include "sources/DesktopSourceAccess.h"
#include "ui/models/FolderViewModel.h"
#include "ui/naming/ScreenshotFolderNamingMenu.h"
#include "ui/sidebar/PhotosPaginationControl.h"
#include "ui/sidebar/SidebarClipboardCaptureRowView.h"
#include "ui/sidebar/SidebarDesktopSourceRowView.h"
#include "ui/sidebar/SidebarFolderRowView.h"
#include "ui/sidebar/SidebarPhotosToggleRowView.h"
#include "ui/sidebar/SidebarRowStyle.h"
#include "ui/sidebar/SidebarRowView.h"
#include "ui/sidebar/SidebarSectionHeader.h"
#include "ui/widgets/LabelColors.h"
#include "ui/widgets/ScaledFont.h"
#include "ui/widgets/SystemSymbol.h"

#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace glimmerdeck::ui {
namespace {

// Looks the text up in the translation context of SidebarSourcesSection, which a free function
// does not have by itself.
QString sourcesText(const char* text) { return SidebarSourcesSection::tr(text); }

// A section caption starts where the rows' symbols do.
constexpr QMargins sourcesHeaderInsets{16, 8, 8, 2};

// The menu owns the action, which comes back unconnected. A symbol name the app does not know
// leaves it without an icon.
QAction* addSourcesMenuAction(QMenu& menu, const QString& text, const char* symbol) {
    QAction* action = menu.addAction(text);
    if (const auto named = systemSymbolNamed(QString::fromLatin1(symbol)))
        action->setIcon(systemSymbolIcon(*named, labelColors::destructive(menu.palette()), 16));
    return action;
}

// A caption line of the section, indented under its row's symbol.
QLabel* makeSourcesCaption(QWidget* parent, double points, Qt::Alignment alignment) {
    auto* label = new QLabel(parent);
    label->setFont(scaledFont(parent->font(), points));
    label->setAlignment(alignment | Qt::AlignVCenter);
    // Wrapping lets a long status grow downwards instead of asking for a wider sidebar.
    label->setWordWrap(true);
    return label;
}


} // namespace

// Widgets are made without a parent where a layout will give them one. The handlers read m_inputs
// when they run, not when they are connected, so setInputs() can replace the callbacks without
// connecting anything again. A callback may be unset, hence the test before each call.
SidebarSourcesSection::SidebarSourcesSection(MainWindowSceneModel* scene, std::shared_ptr<Clock> clock, QWidget* parent)
    : QWidget(parent), m_scene(scene), m_desktopDirectory(&sources::DesktopSourceAccess::desktopDirectoryURL) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* libraryTitle = new QHBoxLayout;
    libraryTitle->setContentsMargins(sourcesHeaderInsets);
    m_libraryHeader = new SidebarSectionHeader(sourcesText("Library"));
    libraryTitle->addWidget(m_libraryHeader, 1);
    m_disclosure = new QToolButton;
    m_disclosure->setAutoRaise(true);
    m_disclosure->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_disclosure->setIconSize(QSize(10, 10));
    connect(m_disclosure, &QToolButton::clicked, this, [this] {
        // Asks for the opposite of the state now shown; the arrow and the rows follow when inputs
        // with the new value arrive.
        if (m_inputs.setExpanded) m_inputs.setExpanded(!m_inputs.isExpanded);
    });
    libraryTitle->addWidget(m_disclosure);
    layout->addLayout(libraryTitle);

    // One container for everything under the Library caption: collapsing hides it as a whole and
    // leaves each row's own visibility as it was set.
    m_libraryRows = new QWidget;
    auto* libraryRows = new QVBoxLayout(m_libraryRows);
    libraryRows->setContentsMargins(0, 0, 0, 0);
    libraryRows->setSpacing(0);
    m_allScreenshots = new SidebarRowView;
    connect(m_allScreenshots, &SidebarRowView::clicked, this, [this] {
        if (m_inputs.sources.onViewModeChanged) m_inputs.sources.onViewModeChanged(library::ViewMode::allScreenshots());
    });
    libraryRows->addWidget(m_allScreenshots);

    m_photosLibrary = new SidebarRowView;
    connect(m_photosLibrary, &SidebarRowView::clicked, this, [this] {
        if (m_inputs.sources.onViewModeChanged) m_inputs.sources.onViewModeChanged(library::ViewMode::photosLibrary());
    });
    m_photosLibrary->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu is built at each request, so its text and entries fit the inputs of that moment.
    connect(m_photosLibrary, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { showMenu(m_photosLibrary, photosLibraryMenu(), position); });
    libraryRows->addWidget(m_photosLibrary);
    m_photosLibraryNote = makeUnavailableNote();
    libraryRows->addWidget(m_photosLibraryNote);

    m_photosPaging = new QWidget;
    auto* paging = new QVBoxLayout(m_photosPaging);
    // The left margin of 44 is where the row titles start: 8 around the selection mark, 8 of
    // padding inside it, a 16 wide symbol and 12 of spacing.
    paging->setContentsMargins(8 + 36, 4, 8, 4 + 4);
    paging->setSpacing(8);
    m_allDatesLoaded = makeSourcesCaption(m_photosPaging, 10, Qt::AlignHCenter);
    m_allDatesLoaded->setText(sourcesText("All available dates loaded"));
    paging->addWidget(m_allDatesLoaded);
    m_loadedSince = makeSourcesCaption(m_photosPaging, 10, Qt::AlignLeft);
    paging->addWidget(m_loadedSince);
    m_pagination = new PhotosPaginationControl(std::move(clock));
    connect(m_pagination, &PhotosPaginationControl::loadMoreRequested, this, [this] {
        if (m_inputs.sources.onPhotosLibraryLoadMore) m_inputs.sources.onPhotosLibraryLoadMore();
    });
    connect(m_pagination, &PhotosPaginationControl::loadAllRequested, this, [this] {
        if (m_inputs.sources.onPhotosLibraryLoadAll) m_inputs.sources.onPhotosLibraryLoadAll();
    });
    paging->addWidget(m_pagination, 0, Qt::AlignLeft);
    libraryRows->addWidget(m_photosPaging);

    m_photosToggle = new SidebarPhotosToggleRowView;
    connect(m_photosToggle, &SidebarPhotosToggleRowView::clicked, this, [this] {
        if (m_inputs.sources.onPhotosLibraryToggle) m_inputs.sources.onPhotosLibraryToggle();
    });
    libraryRows->addWidget(m_photosToggle);

    m_clipboardCapture = new SidebarClipboardCaptureRowView;
    connect(m_clipboardCapture, &SidebarClipboardCaptureRowView::toggleRequested, this, [this](bool wanted) {
        if (m_inputs.onCopiedImagesCaptureToggle) m_inputs.onCopiedImagesCaptureToggle(wanted);
    });
    libraryRows->addWidget(m_clipboardCapture);
    layout->addWidget(m_libraryRows);

    auto* foldersHeader = new SidebarSectionHeader(sourcesText("Folders"));
    // The sum is 16, 16, 8, 2: the same caption margins with 8 more above, which sets the Folders
    // section apart from the Library rows.
    foldersHeader->setContentsMargins(sourcesHeaderInsets + QMargins(0, 8, 0, 0));
    layout->addWidget(foldersHeader);
    m_desktop = new SidebarDesktopSourceRowView;
    connect(m_desktop, &SidebarDesktopSourceRowView::toggleRequested, this, [this](bool wanted) {
        if (m_inputs.onDesktopToggle) m_inputs.onDesktopToggle(wanted);
    });
    m_desktop->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_desktop, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { showMenu(m_desktop, desktopMenu(), position); });
    layout->addWidget(m_desktop);
    m_desktopStatus = makeSourcesCaption(this, 11, Qt::AlignLeft);
    m_desktopStatus->setContentsMargins(8 + 36, 0, 8, 2);
    layout->addWidget(m_desktopStatus);

    // Made with an empty URL, because the folder can change: the handlers recognise this row by
    // its pointer and take its folder from m_folders instead of the row's property.
    m_copiedImages = makeFolderRow(QUrl());
    layout->addWidget(m_copiedImages);
    m_copiedImagesNote = makeUnavailableNote();
    layout->addWidget(m_copiedImagesNote);
    // The other folders have a layout of their own, so their positions count from 0 and
    // applyFolderSection() can reorder them without regard to the fixed rows around them.
    m_folderRowsLayout = new QVBoxLayout;
    m_folderRowsLayout->setContentsMargins(0, 0, 0, 0);
    m_folderRowsLayout->setSpacing(0);
    layout->addLayout(m_folderRowsLayout);

    m_addFolder = new SidebarRowView;
    m_addFolder->setContent({.icon = QStringLiteral("folder.badge.plus"), .title = sourcesText("Add Folder…")});
    connect(m_addFolder, &SidebarRowView::clicked, this, &SidebarSourcesSection::addFolder);
    layout->addWidget(m_addFolder);
    // The rows keep their heights; what the list has to spare stays below them.
    layout->addStretch(1);

    // Has to wait until the five fixed captions exist, since it goes through all of their
    // pointers.
    colourCaptions();
    apply();
}

void SidebarSourcesSection::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The captions carry a text colour set on them directly, so they would keep the old one if the
    // section's palette changed and this did not run.
    if (event->type() == QEvent::PaletteChange) colourCaptions();
}

// The captions are in the secondary label colour of the section's palette, now and after a change.
void SidebarSourcesSection::colourCaptions() {
    QList<QLabel*> captions{m_allDatesLoaded, m_loadedSince, m_desktopStatus, m_photosLibraryNote, m_copiedImagesNote};
    captions += m_folderNotes.values();
    for (QLabel* caption : std::as_const(captions)) colourCaption(caption);
}

// Replaces only the text colour in the caption's palette. The new colour is derived from the
// section's palette, not the caption's, so repeated calls do not build on an earlier result.
void SidebarSourcesSection::colourCaption(QLabel* caption) const {
    QPalette captionPalette = caption->palette();
    captionPalette.setColor(QPalette::WindowText, labelColors::secondary(palette()));
    caption->setPalette(captionPalette);
}

// Under the row of a source that is away, indented as the Desktop's status is.
QLabel* SidebarSourcesSection::makeUnavailableNote() {
    QLabel* note = makeSourcesCaption(this, 11, Qt::AlignLeft);
    note->setContentsMargins(8 + 36, 0, 8, 2);
    note->setText(sidebarRowStyle::unavailableText());
    // Starts hidden; applying the inputs decides when it shows.
    note->hide();
    colourCaption(note);
    return note;
}

SidebarSourcesSection::~SidebarSourcesSection() = default;

// Takes over a complete new set of inputs. Connections are renewed only when the folder view model
// is another object; connecting at each call would pile them up and run apply() several times for
// one change. Without a model the folder lists are empty.
void SidebarSourcesSection::setInputs(Inputs inputs) {
    m_inputs = std::move(inputs);
    FolderViewModel* folders = m_inputs.sources.folderViewModel;
    if (folders != m_observedFolders) {
        // Before the first model these handles are empty, and disconnecting an empty handle does
        // nothing.
        disconnect(m_savedFoldersChanged);
        disconnect(m_unavailableFoldersChanged);
        disconnect(m_selectedFolderChanged);
        m_observedFolders = folders;
        if (folders) {
            m_savedFoldersChanged = connect(folders, &FolderViewModel::savedFoldersChanged, this, &SidebarSourcesSection::apply);
            m_unavailableFoldersChanged =
                connect(folders, &FolderViewModel::unavailableFoldersChanged, this, &SidebarSourcesSection::apply);
            m_selectedFolderChanged = connect(folders, &FolderViewModel::selectedFolderChanged, this, &SidebarSourcesSection::apply);
        }
    }
    apply();
}

void SidebarSourcesSection::setPulse(ScreenshotPlaceholderPulse* pulse) {
    m_pulse = pulse;
    m_allScreenshots->setPulse(pulse);
    m_photosLibrary->setPulse(pulse);
    m_photosToggle->setPulse(pulse);
    m_pagination->setPulse(pulse);
}

// The provider is asked again at each apply(), so its answer may change over time. With no
// provider, or no answer from it, a listed Desktop folder gets an ordinary row among the other
// folders.
void SidebarSourcesSection::setDesktopDirectoryProvider(std::function<std::optional<QUrl>()> provider) {
    m_desktopDirectory = std::move(provider);
    apply();
}

// The folders in the order of their rows: Copied Images first, then the others as last laid out.
// The Desktop is left out.
QList<QUrl> SidebarSourcesSection::listedFolders() const {
    QList<QUrl> listed;
    if (m_folders.copiedImagesFolder) listed << *m_folders.copiedImagesFolder;
    return listed + m_folderRowOrder;
}

// Gives no value while the first grid is loading, so that a row shows no count instead of a 0 that
// may soon be wrong.
std::optional<qint64> SidebarSourcesSection::count(qint64 value) const {
    if (m_inputs.sources.isLoadingInitialLibrary) return std::nullopt;
    return value;
}

// Refreshes everything from the current state. m_folders is built anew each time and must be ready
// before applyFolderSection(), which reads it throughout.
void SidebarSourcesSection::apply() {
    const QList<QUrl> listed = m_observedFolders ? m_observedFolders->listedFolders() : QList<QUrl>();
    const QList<QUrl> unavailable = m_observedFolders ? m_observedFolders->unavailableFolders() : QList<QUrl>();
    m_folders = SidebarSourceFolders::classify(listed, unavailable, m_desktopDirectory ? m_desktopDirectory() : std::nullopt,
                                               m_inputs.copiedImagesFolderURL);
    applyLibrarySection();
    applyFolderSection();
}

void SidebarSourcesSection::applyLibrarySection() {
    const SidebarSourcesConfiguration& sources = m_inputs.sources;
    m_disclosure->setArrowType(m_inputs.isExpanded ? Qt::DownArrow : Qt::RightArrow);
    m_disclosure->setAccessibleName(m_inputs.isExpanded ? sourcesText("Collapse Library") : sourcesText("Expand Library"));
    m_libraryRows->setVisible(m_inputs.isExpanded);

    m_allScreenshots->setContent({.icon = QStringLiteral("photo.stack"),
                                  .title = sourcesText("All Screenshots"),
                                  .count = count(sources.totalAssetsCount),
                                  .isSelected = m_inputs.viewMode == library::ViewMode::allScreenshots()});
    // Being away matters only while the source is on. With the source off this is false, so the
    // note stays hidden whatever the folder's state.
    const bool photosAway = sources.isPhotosLibraryEnabled && sources.isPhotosLibraryFolderUnavailable;
    // This row and the switch row below are opposites: turning the source on swaps the switch for
    // the row, and turning it off swaps them back.
    m_photosLibrary->setVisible(sources.isPhotosLibraryEnabled);
    m_photosLibrary->setContent({.icon = QStringLiteral("photo.on.rectangle.angled"),
                                 .title = sources.photosLibraryName,
                                 .count = photosAway ? std::nullopt : count(sources.photosLibraryCount),
                                 .isSelected = m_inputs.viewMode == library::ViewMode::photosLibrary(),
                                 .isLoading = sources.isInitialPhotosLoad && !photosAway,
                                 .toolTip = photosAway ? sidebarRowStyle::unavailableToolTip(sources.photosLibraryPlace)
                                                       : sources.photosLibraryPlace,
                                 .isUnavailable = photosAway});
    m_photosLibraryNote->setVisible(photosAway);
    // Nothing more can be loaded from a folder that is away.
    m_photosPaging->setVisible(sources.isPhotosLibraryEnabled && sources.hasCompletedFirstPhotosLoad && !photosAway);
    // Runs even while the paging block is hidden, so its captions and buttons are already right
    // when it appears.
    applyPhotosPaging();
    m_photosToggle->setFolder(sources.photosLibraryName, sources.photosLibraryPlace);
    m_photosToggle->setVisible(!sources.isPhotosLibraryEnabled);
    m_photosToggle->setRequesting(sources.isRequestingPhotosAccess);
    m_clipboardCapture->setCaptureEnabled(m_inputs.isCopiedImagesCaptureEnabled);
    m_clipboardCapture->setChanging(m_inputs.isChangingCopiedImagesCapture);
}

void SidebarSourcesSection::applyPhotosPaging() {
    const SidebarSourcesConfiguration& sources = m_inputs.sources;
    m_allDatesLoaded->setVisible(sources.hasLoadedAllPhotos);
    // The two captions exclude each other: once all photos are loaded the start date no longer
    // matters, and before that it shows only if a date is known.
    m_loadedSince->setVisible(!sources.hasLoadedAllPhotos && sources.photosLoadedSince.has_value());
    if (sources.photosLoadedSince) {
        // Local time comes before the date is taken, because the day can differ: 23:30 UTC on the
        // 3rd is already the 4th one hour further east.
        const QDate since = sources.photosLoadedSince->toLocalTime().date();
        m_loadedSince->setText(sourcesText("Loaded since ") + QLocale().toString(since, QStringLiteral("MMM d, yyyy")));
    }
    m_pagination->setVisible(!sources.hasLoadedAllPhotos);
    m_pagination->setLoading(sources.isLoadingMorePhotos);
    m_pagination->setCanLoadMore(sources.canLoadMorePhotos);
}

void SidebarSourcesSection::applyFolderSection() {
    // Keyed by URL, not by canonical path, so the lookups below use the URLs just as the view
    // model listed them. A folder without an entry counts 0.
    const QHash<QUrl, qint64>& counts = m_inputs.sources.folderAssetCounts;
    // The switch keeps the person's choice while the Desktop is away; the note says why it is greyed.
    const bool desktopAway = m_folders.desktopFolder && m_folders.isUnavailable(*m_folders.desktopFolder);
    // The switch is on exactly when the Desktop is among the listed folders; there is no separate
    // flag for it.
    m_desktop->setDesktopEnabled(m_folders.desktopFolder.has_value());
    m_desktop->setUnavailable(desktopAway);
    m_desktop->setRequestingAccess(m_inputs.isRequestingDesktopAccess);
    // One line serves two messages. An organisation status wins over the note that the Desktop is
    // away, and with neither the line is hidden.
    const std::optional<QString> desktopStatus =
        m_inputs.desktopOrganizationStatus
            ? m_inputs.desktopOrganizationStatus
            : (desktopAway ? std::optional(sidebarRowStyle::unavailableText()) : std::nullopt);
    m_desktopStatus->setVisible(desktopStatus.has_value());
    m_desktopStatus->setText(desktopStatus.value_or(QString()));

    m_copiedImages->setVisible(m_folders.copiedImagesFolder.has_value());
    // False without a Copied Images folder too, so the note goes away together with the row.
    const bool copiedAway = m_folders.copiedImagesFolder && m_folders.isUnavailable(*m_folders.copiedImagesFolder);
    m_copiedImagesNote->setVisible(copiedAway);
    if (m_folders.copiedImagesFolder) {
        const QUrl& copied = *m_folders.copiedImagesFolder;
        m_copiedImages->setContent(
            {.folderName = sourcesText("Copied Images"),
             .isSelected = m_folders.isCopiedImagesSelected(m_inputs.viewMode),
             .count = copiedAway ? std::nullopt : count(counts.value(copied, 0)),
             .isUnavailable = copiedAway,
             .toolTip = copiedAway ? sidebarRowStyle::unavailableToolTip(QDir::cleanPath(copied.toLocalFile())) : QString()});
    }

    // Rows are kept by the folder's path, so a folder's row survives changes around it; the row of a
    // folder that is away has its note right under it.
    QHash<QString, SidebarFolderRowView*> kept;
    // The rows and notes still in use are gathered here, and `order` lists them from top to bottom
    // as they should stand in the layout.
    QHash<QString, QLabel*> keptNotes;
    QList<QWidget*> order;
    const std::optional<QUrl> selectedFolder = m_observedFolders ? m_observedFolders->selectedFolder() : std::nullopt;
    for (const QUrl& folder : std::as_const(m_folders.otherFolders)) {
        // take() moves the row out of the old map, so what remains there after the loop belongs to
        // folders no longer listed. With rows A and B and the list B, C, the row of B is reused, C
        // gets a new one and A is left over.
        SidebarFolderRowView* row = m_folderRows.take(folder.path());
        if (!row) row = makeFolderRow(folder);
        const bool away = m_folders.isUnavailable(folder);
        // A kept row gets the URL as it is listed now; the click and menu handlers read it back
        // from this property.
        row->setProperty("folder", folder);
        row->setContent(
            {.folderName = folder.adjusted(QUrl::StripTrailingSlash).fileName(),
             .isSelected = SidebarSourceFolders::isFolderSelected(folder, m_inputs.viewMode, selectedFolder),
             .count = away ? std::nullopt : count(counts.value(folder, 0)),
             .isUnavailable = away,
             .toolTip = away ? sidebarRowStyle::unavailableToolTip(QDir::cleanPath(folder.toLocalFile())) : QString()});
        kept.insert(folder.path(), row);
        order.append(row);
        // A folder that is back on disk stops here. Its earlier note stays in m_folderNotes and is
        // deleted below with those of removed folders.
        if (!away) continue;
        QLabel* note = m_folderNotes.take(folder.path());
        if (!note) note = makeUnavailableNote();
        // A new note comes hidden from makeUnavailableNote() and would stay so without this.
        note->show();
        keptNotes.insert(folder.path(), note);
        order.append(note);
    }
    // Everything before `index` is already in place, so each step moves at most one widget. From
    // A, B, C with the order B, C, the first step gives B, A, C and the second B, C, A, which
    // leaves the stale A at the end. A new widget has index -1; removing it does nothing and
    // inserting it gives it a parent.
    for (int index = 0; index < order.size(); ++index) {
        if (m_folderRowsLayout->indexOf(order[index]) == index) continue;
        m_folderRowsLayout->removeWidget(order[index]);
        m_folderRowsLayout->insertWidget(index, order[index]);
    }
    // Deleting a widget also takes it out of its layout, so no gap remains.
    for (SidebarFolderRowView* gone : std::as_const(m_folderRows)) delete gone;
    for (QLabel* gone : std::as_const(m_folderNotes)) delete gone;
    // The old maps may be replaced only now, because the deletions above needed what was left in
    // them.
    m_folderRows = std::move(kept);
    m_folderNotes = std::move(keptNotes);
    m_folderRowOrder = m_folders.otherFolders;
}

// Makes a row without content or parent; the caller sets the content and puts it in a layout. Both
// handlers look up the folder when they run, so a reused row opens the folder it shows at that
// time. An empty URL means there is no folder behind the row, and the request is ignored.
SidebarFolderRowView* SidebarSourcesSection::makeFolderRow(const QUrl& folder) {
    auto* row = new SidebarFolderRowView;
    row->setProperty("folder", folder);
    row->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(row, &SidebarFolderRowView::clicked, this, [this, row] {
        const QUrl shown = row == m_copiedImages ? m_folders.copiedImagesFolder.value_or(QUrl()) : row->property("folder").toUrl();
        if (!shown.isEmpty() && m_inputs.sources.onViewModeChanged)
            m_inputs.sources.onViewModeChanged(library::ViewMode::folder(shown));
    });
    connect(row, &QWidget::customContextMenuRequested, this, [this, row](const QPoint& position) {
        const QUrl shown = row == m_copiedImages ? m_folders.copiedImagesFolder.value_or(QUrl()) : row->property("folder").toUrl();
        if (!shown.isEmpty()) showMenu(row, menuForFolder(shown), position);
    });
    return row;
}

// The folder is captured by value: the menu stays open after this returns, and the rows and
// m_folders may be rebuilt before an entry is chosen. The choice only asks for the removal; the
// row goes when the folder leaves the list.
std::unique_ptr<QMenu> SidebarSourcesSection::menuForFolder(const QUrl& folder) {
    auto menu = std::make_unique<QMenu>();
    ScreenshotFolderNamingMenu::addEntries(*menu, folder, m_scene);
    QAction* remove = addSourcesMenuAction(*menu, sourcesText("Remove Folder…"), "minus.circle");
    connect(remove, &QAction::triggered, this, [this, folder] {
        if (m_inputs.onFolderRemoveRequested) m_inputs.onFolderRemoveRequested(folder);
    });
    return menu;
}

// Uses the same callback as the switch row. The row that opens this menu is visible only while the
// source is on, so here the toggle means turning it off.
std::unique_ptr<QMenu> SidebarSourcesSection::photosLibraryMenu() {
    auto menu = std::make_unique<QMenu>();
    QAction* stop = addSourcesMenuAction(
        *menu, sourcesText("Stop Using %1 Folder").arg(m_inputs.sources.photosLibraryName), "minus.circle");
    connect(stop, &QAction::triggered, this, [this] {
        if (m_inputs.sources.onPhotosLibraryToggle) m_inputs.sources.onPhotosLibraryToggle();
    });
    return menu;
}

// Returns null when no Desktop is listed or the naming menu has nothing to add, and showMenu()
// then shows nothing. There is no entry for removing the folder, since the switch does that.
std::unique_ptr<QMenu> SidebarSourcesSection::desktopMenu() {
    if (!m_folders.desktopFolder) return nullptr;
    auto menu = std::make_unique<QMenu>();
    ScreenshotFolderNamingMenu::addEntries(*menu, *m_folders.desktopFolder, m_scene);
    if (menu->isEmpty()) return nullptr;
    return menu;
}

// Takes ownership of the menu, and a null or empty one is simply dropped. `position` is in the
// row's own coordinates, while popup() wants global ones.
void SidebarSourcesSection::showMenu(QWidget* row, std::unique_ptr<QMenu> menu, const QPoint& position) {
    if (!menu || menu->isEmpty()) return;
    // popup() returns at once, so the menu has to outlive this function; from here on, closing it
    // is what deletes it.
    QMenu* shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(row->mapToGlobal(position));
}

void SidebarSourcesSection::addFolder() {
    FolderViewModel* folders = m_observedFolders;
    if (!folders) return;
    // The callbacks are copied into the handlers, so the answer goes to those in place when the
    // chooser was opened, even if setInputs() replaces them meanwhile. With nobody to tell about a
    // folder already added, an empty handler is passed instead of a wrapper, because calling an
    // empty std::function inside it would throw.
    folders->chooseFolder(
        [added = m_inputs.sources.onFolderAdded](QUrl folder, library::ScreenshotSourceSet screenshots) {
            if (added) added(folder, screenshots);
        },
        m_inputs.sources.onFolderAlreadyAdded
            ? FolderViewModel::AlreadyImported([already = m_inputs.sources.onFolderAlreadyAdded](QUrl folder) { already(folder); })
            : FolderViewModel::AlreadyImported());
}

} // namespace glimmerdeck::ui
