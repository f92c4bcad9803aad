/*
 * Shows the screenshot sources as rows of one card and turns clicks into changes to
 * OnboardingService or into requests for access. The chosen folders live in the service; its
 * signals lead to showFolders and showNamingChoices, which bring the widgets in line with it. The
 * Photos and Desktop requests are coroutines that may outlast the view: they end in an apply
 * method while it exists, and otherwise record the granted choice without it. Whether a folder is
 * chosen and whether Photos is on are kept here as well and signalled to the owner when they
 * change.
 */
#include "ui/onboarding/ScreenshotSourceSelectionView.h"

#include "core/TaskHandle.h"
#include "library/CanonicalFileURL.h"
#include "naming/ScreenshotRenamer.h"
#include "ui/onboarding/OnboardingList.h"
#include "ui/onboarding/OnboardingService.h"
#include "ui/onboarding/OnboardingSwitch.h"
#include "ui/widgets/ActivitySpinner.h"
#include "ui/widgets/LabelColors.h"
#include "ui/widgets/ScaledFont.h"
#include "ui/widgets/SystemSymbol.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace glimmerdeck::ui {
namespace {

using platform::PhotoAuthorizationStatus;

// Shared by the naming checkboxes, the folder names and the notes under the card, so they stay the
// same size.
constexpr double kSourceDetailPoints = 12;

// Gives the name to show for a folder. For "/data/Shots/" cleanPath drops the last slash and the
// result is "Shots"; with the slash left on, fileName() would be empty. The root "/" has no last
// component, so the path itself is returned.
QString sourceFolderLastComponent(const QUrl& folder) {
    const QString name = QFileInfo(QDir::cleanPath(folder.toLocalFile())).fileName();
    return name.isEmpty() ? QDir::cleanPath(folder.toLocalFile()) : name;
}

// Sets both text roles because widgets differ in which one they paint with. The other colours of
// the palette are kept.
void setSourceTextColor(QWidget* widget, const QColor& color) {
    QPalette colors = widget->palette();
    colors.setColor(QPalette::WindowText, color);
    colors.setColor(QPalette::Text, color);
    widget->setPalette(colors);
}

// The symbol is rendered at the label's device pixel ratio to stay sharp on dense screens. Its
// colour is fixed in the pixmap, so callers run this again when the palette changes.
void showSourceSymbol(QLabel* label, SystemSymbol symbol, const QColor& color, int side) {
    label->setPixmap(systemSymbolIcon(symbol, color, side).pixmap(QSize(side, side), label->devicePixelRatioF()));
}

// takeAt hands over the layout item but not the widget in it, so the two are disposed of
// separately. The layout itself stays and can be filled again.
void clearSourceLayout(QVBoxLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Later: the row's own remove button or checkbox may be what asked for the change.
        if (QWidget* widget = item->widget()) {
            // A widget waiting for deleteLater would stay visible until the event loop runs, on
            // top of the new entries, so it is hidden at once.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

// A row of the card: the symbol, the title over its subtitle (with room for more under them), a
// flexible space and the row's controls.
class SourceRow final : public QWidget {
public:
    SourceRow(SystemSymbol symbol, const QString& title, const QString& subtitle, QWidget* parent)
        : QWidget(parent), m_symbolName(symbol) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(20, 14, 20, 14);
        row->setSpacing(12);
        m_symbol = new QLabel(this);
        // A fixed width lets the titles of all rows start at the same place, however wide each
        // symbol is.
        m_symbol->setFixedWidth(32);
        m_symbol->setAlignment(Qt::AlignCenter);
        row->addWidget(m_symbol, 0, Qt::AlignVCenter);

        // Kept as a member so that the owner can add widgets below the subtitle: the Desktop row
        // gets its naming choices there and the folders row its list.
        m_textColumn = new QVBoxLayout;
        m_textColumn->setSpacing(6);
        auto* text = new QVBoxLayout;
        text->setSpacing(2);
        m_title = new QLabel(title, this);
        m_subtitle = new QLabel(subtitle, this);
        for (QLabel* label : {m_title, m_subtitle}) {
            // The Photos row shows a folder's name and place, which may contain characters that
            // rich text would take for markup.
            label->setTextFormat(Qt::PlainText);
            text->addWidget(label);
        }
        m_subtitle->setWordWrap(true);
        m_textColumn->addLayout(text);
        // The text takes all the spare width and the controls none, which keeps the controls at
        // the trailing edge.
        row->addLayout(m_textColumn, 1);

        m_controls = new QHBoxLayout;
        m_controls->setSpacing(8);
        row->addLayout(m_controls, 0);
        row->setAlignment(m_controls, Qt::AlignVCenter);
        applyLook();
    }

    QVBoxLayout* textColumn() const { return m_textColumn; }
    QHBoxLayout* controls() const { return m_controls; }

protected:
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        // Colours and fonts set on the child labels no longer follow the row by themselves, so
        // both kinds of change have to be passed on.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) applyLook();
    }

private:
    void applyLook() {
        // The symbol's side is the line height of the row's font at size 18, so it scales together
        // with the text.
        showSourceSymbol(m_symbol, m_symbolName, labelColors::accent(palette()),
                         QFontMetrics(scaledFont(font(), 18)).height());
        m_title->setFont(scaledFont(font(), 14, QFont::Medium));
        setSourceTextColor(m_title, labelColors::primary(palette()));
        m_subtitle->setFont(scaledFont(font(), 12));
        setSourceTextColor(m_subtitle, labelColors::secondary(palette()));
    }

    const SystemSymbol m_symbolName;
    QLabel* m_symbol = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QVBoxLayout* m_textColumn = nullptr;
    QHBoxLayout* m_controls = nullptr;
};

// A folder's name on one line, shortened in the middle when it does not fit.
class MiddleElidedLabel final : public QWidget {
public:
    MiddleElidedLabel(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // Screen readers get the full name even when the painted one is shortened.
        setAccessibleName(text);
    }

    // Worked out from the current width at each paint, so a resize needs no bookkeeping. A long
    // name keeps its beginning and its end, as in "Screens…laptop".
    QString shownText() const { return fontMetrics().elidedText(m_text, Qt::ElideMiddle, width()); }
    // The spare pixel covers rounding, so a label given the width it asks for shows the whole
    // name.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(m_text) + 1, fontMetrics().height()}; }
    // Room for three ellipses is enough as a minimum. A long folder name can therefore shrink in a
    // narrow window and does not force the card wider.
    QSize minimumSizeHint() const override {
        return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, fontMetrics().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(labelColors::primary(palette()));
        painter.drawText(rect(), Qt::AlignLeading | Qt::AlignVCenter, shownText());
    }

private:
    QString m_text;
};

// The list of folders: as tall as its entries up to folderListMaximumHeight, then it scrolls.
class FolderListArea final : public QScrollArea {
public:
    // The entries are resized to the width of the area and there is no horizontal scrolling, so
    // long names are shortened instead. The fixed vertical policy makes the height follow sizeHint
    // exactly.
    explicit FolderListArea(QWidget* parent) : QScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // The scroll area takes ownership of the entries widget. The filter is what tells it that the
    // content inside has changed height.
    void setEntries(QWidget* entries) {
        setWidget(entries);
        entries->installEventFilter(this);
    }
    QSize sizeHint() const override {
        const QSize content = widget() ? widget()->sizeHint() : QSize();
        // Short content decides the height itself. Once it is taller than the maximum, the area
        // stops growing and the vertical scroll bar appears.
        return {content.width(), std::min(content.height(), ScreenshotSourceSelectionView::folderListMaximumHeight)};
    }
    // The minimum height equals the hint, so a tight layout cannot squeeze the list. The width may
    // go down to nothing, which leaves it to the card.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Entries added, removed or shown: the list takes their new height.
        if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
        // QScrollArea watches its own widget through this same method, so the event has to be
        // passed on or its resizing of the entries would stop.
        return QScrollArea::eventFilter(watched, event);
    }
};

// The capsule behind a folder's name and its remove button: the separator colour at 40 %.
class FolderChip final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = labelColors::separator(palette());
        // Scales the alpha that the colour already has and does not replace it: a separator at 0.5
        // is filled at 0.2.
        fill.setAlphaF(fill.alphaF() * 0.4F);
        QPainterPath capsule;
        // A radius of half the height makes the ends round: a chip 22 high gets corners of 11.
        capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.fillPath(capsule, fill);
    }
};

// `place` is the photo library folder's place ("~/Pictures/Screenshots").
QString photosAuthStatusText(PhotoAuthorizationStatus status, const QString& place) {
    using View = ScreenshotSourceSelectionView;
    // An empty text stands for access granted, and applyPhotosStatus relies on that, so each
    // status that is not a grant has to return some text. The switch has no default, which lets
    // the compiler warn about a status that is not handled; an unlisted value still gets the
    // message at the end.
    switch (status) {
    case PhotoAuthorizationStatus::authorized:
    case PhotoAuthorizationStatus::limited:
        return {};
    case PhotoAuthorizationStatus::restricted:
    case PhotoAuthorizationStatus::denied:
        return View::tr("Access denied. Make sure %1 exists and that you can open it.").arg(place);
    case PhotoAuthorizationStatus::notDetermined:
        return View::tr("Access to %1 did not complete. Try again, or check that the folder can be opened.").arg(place);
    }
    return View::tr("Access to %1 could not be confirmed. Check the folder and try again.").arg(place);
}

} // namespace

// The two naming choices of one folder: rename what is there when set-up finishes, and name new
// screenshots automatically. Each box shows the stored choice; a click writes it and nothing else.
class ScreenshotSourceSelectionView::NamingChoices final : public QWidget {
public:
    // Belongs to one folder for its whole life. When the folder changes, showFolders makes a new
    // object.
    NamingChoices(const QUrl& folder, ScreenshotSourceSelectionView& view, QWidget* parent)
        : QWidget(parent), m_folder(folder), m_view(view) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        const QString name = sourceFolderLastComponent(folder);
        m_renameExisting = new QCheckBox(tr("Rename existing screenshots when setup finishes"), this);
        // Several folders can show the same two checkboxes, so the accessible names include the
        // folder to tell them apart.
        m_renameExisting->setAccessibleName(tr("Rename existing screenshots in %1 when setup finishes").arg(name));
        m_automatic = new QCheckBox(tr("Automatically name new screenshots"), this);
        m_automatic->setAccessibleName(tr("Automatically name new screenshots in %1").arg(name));
        m_automatic->setToolTip(
            tr("Give new screenshots descriptive filenames in your file manager, using on-device processing."));
        column->addWidget(m_renameExisting);
        column->addWidget(m_automatic);
        // Listens to clicked and not to toggled: refresh() calls setChecked, which emits toggled,
        // and that would write the value just read back to the service.
        connect(m_renameExisting, &QCheckBox::clicked, this, [this](bool checked) {
            m_view.m_dependencies.onboarding->setExistingNaming(checked, m_folder);
            // The click has already flipped the box. Reading the stored value again puts it back
            // if the service did not take the change.
            refresh();
        });
        connect(m_automatic, &QCheckBox::clicked, this, [this](bool checked) {
            // The renamer is given the time of the click along with the choice, taken from the
            // view's clock so that it can be controlled from outside.
            m_view.m_dependencies.onboarding->screenshotRenamer().setAutomaticNaming(
                checked, m_folder, m_view.m_dependencies.clock->wallNow());
            refresh();
        });
        applyLook();
        refresh();
    }

    const QUrl& folder() const { return m_folder; }
    QCheckBox* renameExisting() const { return m_renameExisting; }
    QCheckBox* automatic() const { return m_automatic; }

    // Reads both choices from where they are stored. The checkboxes are a display and keep no
    // state that could drift from it.
    void refresh() {
        OnboardingService& onboarding = *m_view.m_dependencies.onboarding;
        m_renameExisting->setChecked(onboarding.isExistingNamingEnabled(m_folder));
        m_automatic->setChecked(onboarding.screenshotRenamer().isAutomaticNamingEnabled(m_folder));
    }

protected:
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        // No colours are set on the checkboxes, so a palette change reaches them by itself and the
        // font is all that needs work.
        if (event->type() == QEvent::FontChange) applyLook();
    }

private:
    void applyLook() {
        for (QCheckBox* box : {m_renameExisting, m_automatic}) box->setFont(scaledFont(font(), kSourceDetailPoints));
    }

    const QUrl m_folder;
    // The view is an ancestor of this widget, so the reference holds whenever a click arrives.
    ScreenshotSourceSelectionView& m_view;
    QCheckBox* m_renameExisting = nullptr;
    QCheckBox* m_automatic = nullptr;
};

// The onboarding service must not be null, as it is read already in the initialiser list. The
// initialiser of m_hasSelectedFolder uses m_dependencies, so that member has to be declared before
// it. The starting values are not signalled; the owner reads them through the getters.
ScreenshotSourceSelectionView::ScreenshotSourceSelectionView(Dependencies dependencies, bool isPhotosLibraryEnabled,
                                                             QWidget* parent)
    : QWidget(parent), m_dependencies(std::move(dependencies)),
      m_hasSelectedFolder(!m_dependencies.onboarding->selectedScreenshotFolders().isEmpty()),
      m_isPhotosLibraryEnabled(isPhotosLibraryEnabled) {
    // One centred column as wide as the card: the notes under it start at its leading edge, and a
    // wrapping line gets the height it needs at that width.
    auto* centring = new QHBoxLayout(this);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget(this);
    content->setMaximumWidth(maximumContentWidth);
    centring->addStretch(1);
    // The large stretch gives the column nearly all the width up to its maximum; past that the two
    // side stretches share the rest and centre it.
    centring->addWidget(content, 1000);
    centring->addStretch(1);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    m_list = new OnboardingList(content);
    column->addWidget(m_list);

    const platform::PhotoLibraryFolder& photosFolder = m_dependencies.photosFolder;
    auto* photos = new SourceRow(SystemSymbol::photoOnRectangleAngled, photosFolder.name(), photosFolder.place(), m_list);
    m_photosSpinner = new ActivitySpinner(photos);
    m_photosSpinner->setPulse(m_dependencies.pulse);
    m_photosSpinner->setAccessibleName(tr("Checking access to %1").arg(photosFolder.place()));
    m_photosSwitch = new OnboardingSwitch(tr("Use %1 Folder").arg(photosFolder.name()), photos);
    photos->controls()->addWidget(m_photosSpinner);
    photos->controls()->addWidget(m_photosSwitch);
    m_list->addRow(photos);

    auto* desktop = new SourceRow(SystemSymbol::desktopComputer, tr("Desktop"), tr("Screenshots saved on your Desktop"),
                                  m_list);
    // showFolders adds the Desktop's naming choices to this column when the Desktop is selected.
    m_desktopExtra = desktop->textColumn();
    m_desktopSpinner = new ActivitySpinner(desktop);
    m_desktopSpinner->setPulse(m_dependencies.pulse);
    m_desktopSpinner->setAccessibleName(tr("Checking Desktop access"));
    m_desktopSwitch = new OnboardingSwitch(tr("Use Desktop"), desktop);
    desktop->controls()->addWidget(m_desktopSpinner);
    desktop->controls()->addWidget(m_desktopSwitch);
    m_list->addRow(desktop);

    auto* folders = new SourceRow(SystemSymbol::folder, tr("Folders on this computer"),
                                  tr("New screenshots in them are added automatically"), m_list);
    auto* folderList = new FolderListArea(folders);
    m_folderList = folderList;
    m_folderList->setBackgroundRole(QPalette::Base);
    // Its entries take the focus, not the area.
    m_folderList->setFocusPolicy(Qt::NoFocus);
    auto* entries = new QWidget(m_folderList);
    m_folderEntries = new QVBoxLayout(entries);
    m_folderEntries->setContentsMargins(0, 0, 0, 0);
    m_folderEntries->setSpacing(4);
    // Keeps the entries together at the top if the area is ever higher than they need.
    m_folderEntries->setAlignment(Qt::AlignTop);
    // The layout has to be on the entries widget before the scroll area takes it, or the area
    // would not size the content properly.
    folderList->setEntries(entries);
    folders->textColumn()->addWidget(m_folderList);
    m_chooseFolders = new QPushButton(tr("Choose Folders…"), folders);
    folders->controls()->addWidget(m_chooseFolders);
    m_list->addRow(folders);

    auto* copied = new SourceRow(SystemSymbol::documentOnClipboard, tr("Copied images"),
                                 tr("Save new images you copy, including screenshots"), m_list);
    m_copiedImagesSwitch = new OnboardingSwitch(tr("Save copied images"), copied);
    copied->controls()->addWidget(m_copiedImagesSwitch);
    m_list->addRow(copied);

    m_availability = new ScreenshotNamingAvailabilityView(m_dependencies.namingAvailability, content);
    m_availability->setMaximumWidth(maximumContentWidth);
    column->addWidget(m_availability);

    m_folderError = new QLabel(content);
    m_folderError->setTextFormat(Qt::PlainText);
    m_folderError->setWordWrap(true);
    m_folderError->setMaximumWidth(maximumContentWidth);
    column->addWidget(m_folderError);

    // The symbol and the text share a container, so one call shows or hides both and the
    // accessible name can sit on the whole note.
    m_photosError = new QWidget(content);
    auto* photosError = new QHBoxLayout(m_photosError);
    photosError->setContentsMargins(0, 0, 0, 0);
    photosError->setSpacing(6);
    m_photosErrorSymbol = new QLabel(m_photosError);
    m_photosErrorText = new QLabel(m_photosError);
    m_photosErrorText->setTextFormat(Qt::PlainText);
    m_photosErrorText->setWordWrap(true);
    photosError->addWidget(m_photosErrorSymbol, 0, Qt::AlignTop);
    photosError->addWidget(m_photosErrorText, 1);
    m_photosError->setMaximumWidth(maximumContentWidth);
    column->addWidget(m_photosError);
    column->addStretch(1);

    // The switches ask for a change, and the handlers decide. Their position is set with setOn
    // from the resulting state, so a refused request ends with the switch showing off.
    connect(m_photosSwitch, &OnboardingSwitch::toggleRequested, this, &ScreenshotSourceSelectionView::requestPhotosLibrary);
    connect(m_desktopSwitch, &OnboardingSwitch::toggleRequested, this, &ScreenshotSourceSelectionView::requestDesktop);
    connect(m_chooseFolders, &QPushButton::clicked, this, &ScreenshotSourceSelectionView::chooseFolders);
    connect(m_copiedImagesSwitch, &OnboardingSwitch::toggleRequested, this,
            &ScreenshotSourceSelectionView::setCaptureCopiedImages);

    OnboardingService* onboarding = m_dependencies.onboarding;
    connect(onboarding, &OnboardingService::selectedScreenshotFoldersChanged, this, &ScreenshotSourceSelectionView::showFolders);
    // The naming choices can also change outside this view, so both places that store them lead to
    // the same refresh.
    connect(onboarding, &OnboardingService::existingNamingFoldersChanged, this,
            &ScreenshotSourceSelectionView::showNamingChoices);
    connect(&onboarding->screenshotRenamer(), &naming::ScreenshotRenamer::automaticSinceChanged, this,
            &ScreenshotSourceSelectionView::showNamingChoices);
    connect(onboarding, &OnboardingService::captureCopiedImagesChanged, m_copiedImagesSwitch, &OnboardingSwitch::setOn);

    m_photosSwitch->setOn(m_isPhotosLibraryEnabled);
    m_copiedImagesSwitch->setOn(onboarding->captureCopiedImages());
    // These four calls put the view in its idle state. Without them the spinners and the empty
    // notes would appear together with the rest of the card.
    setRequestingPhotosAccess(false);
    setRequestingDesktopAccess(false);
    setFolderSelectionError({});
    setPhotosAuthStatus({});
    applyLook();
    // Comes last because it touches the Desktop switch, the list, the button and the availability
    // note, which all have to exist.
    showFolders();
}

ScreenshotSourceSelectionView::~ScreenshotSourceSelectionView() {
    // The panel belongs to the window; it goes with the step.
    if (m_panel) m_panel->deleteLater();
}

void ScreenshotSourceSelectionView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous event comes from the window system, for example when a minimised window is
    // restored. The step was already on show then, so nothing is reloaded.
    if (event->spontaneous()) return;
    // Folders chosen earlier show as selected.
    m_dependencies.onboarding->reloadSelectedFolders();
    // Called directly and not left to the service's signal, so the display is right whether or not
    // the reload signals a change.
    showFolders();
    updateHasSelectedFolder();
}

// Finds the Desktop among the selected folders by canonical path, so two spellings of one place
// count as the same. It returns the stored URL and not the Desktop's own: removeFolder is given
// that URL, and listedFolders compares with it. If the Desktop is "/data/Desktop" and the service
// holds another path with the same canonical form, the result is that other path.
std::optional<QUrl> ScreenshotSourceSelectionView::selectedDesktopFolder() const {
    // Without a callback, or without a Desktop on this system, the Desktop counts as not selected.
    const auto desktop = m_dependencies.desktopFolder ? m_dependencies.desktopFolder() : std::nullopt;
    if (!desktop) return std::nullopt;
    const QString desktopPath = library::canonicalFilePath(desktop->toLocalFile());
    for (const QUrl& folder : m_dependencies.onboarding->selectedScreenshotFolders()) {
        if (library::canonicalFilePath(folder.toLocalFile()) == desktopPath) return folder;
    }
    return std::nullopt;
}

QList<QUrl> ScreenshotSourceSelectionView::listedFolders() const {
    const auto desktop = selectedDesktopFolder();
    QList<QUrl> listed;
    for (const QUrl& folder : m_dependencies.onboarding->selectedScreenshotFolders()) {
        // A plain comparison is enough here, because the Desktop's URL was taken from this same
        // list.
        if (!desktop || folder != *desktop) listed.append(folder);
    }
    return listed;
}

void ScreenshotSourceSelectionView::requestPhotosLibrary(bool enabled) {
    // A switch that already has the wanted state needs nothing, and a second click must not start
    // a second request while one is running.
    if (enabled == m_isPhotosLibraryEnabled || m_isRequestingPhotosAccess) return;
    // After the check above, an enabled library means that the user is switching it off. That
    // needs no request and is finished at once.
    if (m_isPhotosLibraryEnabled) {
        // Access already granted stays granted; only the choice goes.
        setPhotosLibraryEnabled(false);
        if (m_dependencies.photos.setEnabled) m_dependencies.photos.setEnabled(false);
        setPhotosAuthStatus({});
        return;
    }
    // Set before the task starts. If the task ended before start() returned, marking it busy
    // afterwards would leave the switch disabled for good.
    setRequestingPhotosAccess(true);
    TaskHandle::start([self = QPointer(this), photos = m_dependencies.photos,
                       grantedAfterLeaving = m_dependencies.photosGrantedAfterLeaving](CancellationToken) -> QCoro::Task<> {
        // The starting value covers a missing request callback: no question is asked, and the user
        // sees the message that access did not complete.
        auto status = PhotoAuthorizationStatus::notDetermined;
        if (photos.requestAuthorization) {
            auto asking = photos.requestAuthorization();
            status = co_await std::move(asking);
        }
        // Limited access counts as granted. photosAuthStatusText treats the same two statuses as
        // success, so the two places have to change together.
        const bool granted = status == PhotoAuthorizationStatus::authorized || status == PhotoAuthorizationStatus::limited;
        // The view may have been deleted during the wait, so the pointer is checked after the
        // co_await and before anything of the view is touched.
        if (!self) {
            // The step has gone; the grant is still the user's choice.
            if (granted && photos.setEnabled) photos.setEnabled(true);
            // Tells the flow about the grant, as the view that would have signalled it no longer
            // exists.
            if (granted && grantedAfterLeaving) grantedAfterLeaving();
            co_return;
        }
        self->setRequestingPhotosAccess(false);
        self->applyPhotosStatus(status);
    });
}

// Decides by the message: an empty one means access, so the source is switched on here and in the
// controller. Any other status leaves the source off and shows why.
void ScreenshotSourceSelectionView::applyPhotosStatus(PhotoAuthorizationStatus status) {
    const QString message = photosAuthStatusText(status, m_dependencies.photosFolder.place());
    if (message.isEmpty()) {
        setPhotosLibraryEnabled(true);
        if (m_dependencies.photos.setEnabled) m_dependencies.photos.setEnabled(true);
    } else {
        // The value is usually false already, but the call also sets the switch back to off.
        setPhotosLibraryEnabled(false);
    }
    setPhotosAuthStatus(message);
}

// Switching off is done at once, while switching on first checks access in a task. The switch
// itself follows the stored folders through showFolders.
void ScreenshotSourceSelectionView::requestDesktop(bool enabled) {
    if (!enabled) {
        // Removal needs the URL as the service holds it, which may be spelled differently from the
        // Desktop's own path.
        const auto desktop = selectedDesktopFolder();
        if (!desktop) return;
        m_dependencies.onboarding->removeFolder(*desktop);
        updateHasSelectedFolder();
        setFolderSelectionError({});
        return;
    }
    // Selecting a Desktop that is already stored or already being checked would do the same work
    // twice.
    if (m_isRequestingDesktopAccess || selectedDesktopFolder()) return;
    setRequestingDesktopAccess(true);
    // Both pointers are guarded because the view and the service may each be gone when the check
    // ends.
    TaskHandle::start([self = QPointer(this), onboarding = QPointer(m_dependencies.onboarding),
                       verify = m_dependencies.verifyDesktopAccess](CancellationToken) -> QCoro::Task<> {
        std::optional<QUrl> desktop;
        // A failed check is treated as no access. If the exception left the coroutine,
        // applyDesktopAccess would not run and the switch would stay disabled with its spinner
        // showing.
        try {
            if (verify) {
                auto checking = verify();
                desktop = co_await std::move(checking);
            }
        } catch (const std::exception&) {
            desktop.reset();
        }
        // With the view present it shows the result, good or bad. Without it a verified Desktop is
        // still stored, and a failure is dropped, as there is nowhere left to show it.
        if (self) {
            self->applyDesktopAccess(desktop);
        } else if (desktop && onboarding) {
            // The step has gone; the Desktop is still chosen.
            (void)onboarding->addFolders({*desktop});
        }
    });
}

// There are three outcomes: no access, access but not stored, and stored. The first two leave an
// error on show, and the last one clears it.
void ScreenshotSourceSelectionView::applyDesktopAccess(std::optional<QUrl> desktop) {
    if (!desktop) {
        setFolderSelectionError(tr("Desktop access is unavailable. Make sure your Desktop folder exists and that you "
                                   "can open it."));
    } else if (m_dependencies.onboarding->addFolders({*desktop})) {
        setHasSelectedFolder(true);
        setFolderSelectionError({});
    } else {
        setFolderSelectionError(tr("Could not save Desktop access. Please try again."));
    }
    // Runs after each of the outcomes, so the switch can be used again and a failed attempt can be
    // repeated.
    setRequestingDesktopAccess(false);
}

void ScreenshotSourceSelectionView::chooseFolders() {
    // One panel at a time: another click on the button brings the open one to the front.
    if (m_panel) {
        m_panel->raise();
        m_panel->activateWindow();
        return;
    }
    auto* panel = new QFileDialog(window(), tr("Choose Screenshot Folders"), m_dependencies.panelStartFolder);
    // The dialog deletes itself when it closes, so it is opened with open() and not kept for the
    // next time.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    // Several folders at once need Qt's own dialog with its views opened up: in directory mode they
    // select one entry otherwise.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setOption(QFileDialog::ShowDirsOnly);
    panel->setFileMode(QFileDialog::Directory);
    panel->setLabelText(QFileDialog::LookIn, tr("Choose one or more folders Glimmerdeck should keep indexed."));
    // Relies on the list and tree views inside Qt's own dialog. They exist because the native
    // dialog was turned off above, so that option has to stay before these two loops.
    for (auto* view : panel->findChildren<QListView*>()) view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (auto* view : panel->findChildren<QTreeView*>()) view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_panel = panel;
    // With the view as context the connection ends when the view is deleted, so a panel that
    // closes later does not call into it.
    connect(panel, &QDialog::finished, this, [this, panel](int result) {
        applyPanelResult(result, result == QDialog::Accepted ? panel->selectedUrls() : QList<QUrl>{});
    });
    // open() returns at once and the window stays responsive; the choice arrives through finished.
    panel->open();
}

void ScreenshotSourceSelectionView::applyPanelResult(int result, const QList<QUrl>& folders) {
    // Cleared for a cancel too, or the button would go on raising a dialog that is about to be
    // deleted.
    m_panel = nullptr;
    // A cancel changes nothing, not even an error on show.
    if (result != QDialog::Accepted) return;
    // The folders are handed over in one call with one answer, so a failure gives a single message
    // for the whole selection.
    if (m_dependencies.onboarding->addFolders(folders)) {
        // Asks the service and does not assume true, so the flag matches what is actually stored.
        updateHasSelectedFolder();
        setFolderSelectionError({});
    } else {
        setFolderSelectionError(tr("Could not save folder access. Please try selecting the folders again."));
    }
}

void ScreenshotSourceSelectionView::removeFolder(const QUrl& folder) {
    m_dependencies.onboarding->removeFolder(folder);
    // Removing the last folder turns the flag false and signals it; with others left nothing is
    // emitted.
    updateHasSelectedFolder();
    setFolderSelectionError({});
}

void ScreenshotSourceSelectionView::setCaptureCopiedImages(bool capture) {
    // The service stores the choice under its key each time, changed or not.
    m_dependencies.onboarding->setCaptureCopiedImages(capture);
    // The service's signal also sets the switch, but reading the value here corrects the position
    // even when nothing changed and no signal came.
    m_copiedImagesSwitch->setOn(m_dependencies.onboarding->captureCopiedImages());
}

// The one place that changes the flag after construction. It emits on a real change and not for a
// repeated value.
void ScreenshotSourceSelectionView::setHasSelectedFolder(bool selected) {
    if (selected == m_hasSelectedFolder) return;
    m_hasSelectedFolder = selected;
    Q_EMIT hasSelectedFolderChanged(selected);
}

void ScreenshotSourceSelectionView::updateHasSelectedFolder() {
    setHasSelectedFolder(!m_dependencies.onboarding->selectedScreenshotFolders().isEmpty());
}

void ScreenshotSourceSelectionView::setPhotosLibraryEnabled(bool enabled) {
    // Done before the comparison on purpose: after a refused request the flag is unchanged, yet
    // the switch may still need to go back to off.
    m_photosSwitch->setOn(enabled);
    if (enabled == m_isPhotosLibraryEnabled) return;
    m_isPhotosLibraryEnabled = enabled;
    Q_EMIT isPhotosLibraryEnabledChanged(enabled);
}

// An empty text clears the error and hides the label, which then takes no room in the column.
// Callers pass an empty text after each successful folder change.
void ScreenshotSourceSelectionView::setFolderSelectionError(QString error) {
    m_folderSelectionError = std::move(error);
    m_folderError->setText(m_folderSelectionError);
    m_folderError->setAccessibleName(m_folderSelectionError);
    m_folderError->setVisible(!m_folderSelectionError.isEmpty());
}

void ScreenshotSourceSelectionView::setPhotosAuthStatus(QString status) {
    m_photosAuthStatus = std::move(status);
    m_photosErrorText->setText(m_photosAuthStatus);
    // The name goes on the container, so a screen reader finds the message on the note as a whole.
    m_photosError->setAccessibleName(m_photosAuthStatus);
    m_photosError->setVisible(!m_photosAuthStatus.isEmpty());
}

namespace {

// Disables `control` while a request runs. Qt moves the focus off a control it disables; a control
// that had it gets it back when the request ends, so the keyboard user goes on from where they were.
void setSourceSwitchBusy(OnboardingSwitch* control, bool busy, bool& restoresFocus) {
    // Has to be read before the control is disabled, because that takes the focus away. The "or"
    // keeps an earlier true if the control is marked busy twice in a row.
    if (busy) restoresFocus = restoresFocus || control->hasFocus();
    control->setEnabled(!busy);
    // Enabling comes first, since a disabled widget cannot take the focus. The flag is cleared so
    // that a later request does not pull the focus here again.
    if (!busy && restoresFocus) {
        restoresFocus = false;
        control->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace

// The flag also guards requestPhotosLibrary against a second request, so it has to change together
// with the spinner and the switch.
void ScreenshotSourceSelectionView::setRequestingPhotosAccess(bool requesting) {
    m_isRequestingPhotosAccess = requesting;
    m_photosSpinner->setVisible(requesting);
    setSourceSwitchBusy(m_photosSwitch, requesting, m_photosSwitchRestoresFocus);
}

void ScreenshotSourceSelectionView::setRequestingDesktopAccess(bool requesting) {
    m_isRequestingDesktopAccess = requesting;
    m_desktopSpinner->setVisible(requesting);
    setSourceSwitchBusy(m_desktopSwitch, requesting, m_desktopSwitchRestoresFocus);
}

// Brings the Desktop row, the folder list and the texts that depend on them in line with the
// service. Widgets whose folder has not changed are kept, so calling it again for the same folders
// does not disturb the focus or the scroll position.
void ScreenshotSourceSelectionView::showFolders() {
    const auto desktop = selectedDesktopFolder();
    const QList<QUrl> listed = listedFolders();
    m_desktopSwitch->setOn(desktop.has_value());

    // True when there are no choices yet, when the Desktop is no longer selected or when its
    // stored URL differs. With no choices and no Desktop both inner steps are skipped and nothing
    // happens.
    if (!m_desktopChoices || !desktop || m_desktopChoices->folder() != *desktop) {
        if (m_desktopChoices) {
            m_desktopChoices->hide();
            m_desktopChoices->deleteLater();
            // Set to null at once, so that showNamingChoices below does not refresh a widget that
            // is waiting to be deleted.
            m_desktopChoices = nullptr;
        }
        if (desktop) {
            // A layout cannot be a widget's parent, so the row that owns the column is used.
            m_desktopChoices = new NamingChoices(*desktop, *this, m_desktopExtra->parentWidget());
            m_desktopExtra->addWidget(m_desktopChoices);
        }
    }

    QList<QUrl> shown;
    for (const NamingChoices* choices : std::as_const(m_folderChoices)) shown.append(choices->folder());
    // The order counts too. With A and B shown, a second call for A and B keeps the rows, while
    // removing A rebuilds the list with B alone.
    if (shown != listed) {
        clearSourceLayout(m_folderEntries);
        // The pointers lead to children of the entries just scheduled for deletion, so they are
        // dropped together with them.
        m_folderChoices.clear();
        QWidget* entries = m_folderList->widget();
        for (const QUrl& folder : listed) {
            auto* entry = new QWidget(entries);
            auto* entryColumn = new QVBoxLayout(entry);
            entryColumn->setContentsMargins(0, 2, 0, 2);
            entryColumn->setSpacing(4);
            auto* chip = new FolderChip(entry);
            auto* chipRow = new QHBoxLayout(chip);
            chipRow->setContentsMargins(8, 3, 8, 3);
            chipRow->setSpacing(4);
            const QString path = QDir::cleanPath(folder.toLocalFile());
            auto* name = new MiddleElidedLabel(QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName(), chip);
            // The full path helps when the name is shortened or when two chosen folders end in the
            // same component.
            name->setToolTip(path);
            name->setFont(scaledFont(font(), kSourceDetailPoints));
            auto* remove = new QToolButton(chip);
            remove->setAutoRaise(true);
            remove->setIcon(systemSymbolIcon(SystemSymbol::xmarkCircleFill, labelColors::secondary(palette()), 14));
            remove->setAccessibleName(tr("Remove %1").arg(sourceFolderLastComponent(folder)));
            remove->setToolTip(remove->accessibleName());
            // The folder is captured by value: the loop variable refers to a list that is gone by
            // the time the button is clicked.
            connect(remove, &QToolButton::clicked, this, [this, folder] { removeFolder(folder); });
            chipRow->addWidget(name, 1);
            chipRow->addWidget(remove, 0);
            // Aligned to the leading edge, the chip is as wide as its content and does not stretch
            // over the row.
            entryColumn->addWidget(chip, 0, Qt::AlignLeading);
            auto* choices = new NamingChoices(folder, *this, entry);
            entryColumn->addWidget(choices);
            m_folderChoices.append(choices);
            m_folderEntries->addWidget(entry);
        }
    }
    m_folderList->setVisible(!listed.isEmpty());
    // The size hint depends on the entries, so the layout around the list is told to ask for it
    // again.
    m_folderList->updateGeometry();
    m_chooseFolders->setText(listed.isEmpty() ? tr("Choose Folders…") : tr("Add Folders…"));
    // Counts the Desktop as well, unlike the list above it. With the Desktop as the one selected
    // folder the list is hidden and the button still says "Choose Folders…", but the naming
    // availability is shown.
    m_availability->setVisible(!m_dependencies.onboarding->selectedScreenshotFolders().isEmpty());
    // Widgets that were kept may show old values, so every checkbox is read again and not just the
    // new ones.
    showNamingChoices();
}

// Also runs by itself when a naming choice changes in the service or the renamer, without touching
// the folder rows.
void ScreenshotSourceSelectionView::showNamingChoices() {
    if (m_desktopChoices) m_desktopChoices->refresh();
    for (NamingChoices* choices : std::as_const(m_folderChoices)) choices->refresh();
}

void ScreenshotSourceSelectionView::applyLook() {
    const QColor orange = labelColors::orange(palette());
    m_folderError->setFont(scaledFont(font(), kSourceDetailPoints));
    setSourceTextColor(m_folderError, orange);
    m_photosErrorText->setFont(scaledFont(font(), kSourceDetailPoints));
    setSourceTextColor(m_photosErrorText, orange);
    // The warning symbol is as high as one line of the note, so it lines up with the first line
    // when the text wraps.
    const int side = QFontMetrics(scaledFont(font(), kSourceDetailPoints)).height();
    showSourceSymbol(m_photosErrorSymbol, SystemSymbol::exclamationmarkCircleFill, orange, side);
    m_availability->setFont(scaledFont(font(), kSourceDetailPoints));
}

void ScreenshotSourceSelectionView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The orange and the sizes are set on the child widgets and not on this view, so the call does
    // not bring the same event back here.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) applyLook();
}

} // namespace glimmerdeck::ui
