/*
 * Follows the scene's sheet manager: opening and closing are requested from the manager or the
 * start-up path, and a queued change signal then runs followSheetManager, which swaps the item and
 * its content and shows or hides the overlay. Geometry has one route, layOutPanel, reached from a
 * new item, a tab change, a new image ratio or a resize; it does nothing while there is no item.
 * The item's id ties a late call from a content to the presentation it was made for.
 */
#include "ui/detail/DetailPanelOverlay.h"

#include "core/TaskHandle.h"
#include "ui/detail/DetailModalLayout.h"
#include "ui/images/ScreenshotMetadataAspectRatio.h"
#include "ui/models/DetailSheetManager.h"
#include "ui/models/MainWindowSceneModel.h"
#include "ui/models/SceneLog.h"
#include "ui/search/SearchViewModel.h"
#include "ui/widgets/WidgetRetirement.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace glimmerdeck::ui {

namespace {

// Equals DetailInspector::columnWidth; change both together, or the panel no longer makes room for
// exactly that column.
constexpr double detailPanelInspectorWidth = 340;

} // namespace

DetailPanelOverlay::DetailPanelOverlay(MainWindowSceneModel& scene, ScreenshotThumbnailDependencies thumbnails,
                                       ContentFactory makeContent, QWidget& parent)
    : QWidget(&parent), m_scene(scene), m_thumbnails(std::move(thumbnails)), m_makeContent(std::move(makeContent)),
      m_searchText(scene.searchViewModel().searchText()) {
    setObjectName(QStringLiteral("detailPanelOverlay"));
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("detailPanel"));
    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* shadow = new QGraphicsDropShadowEffect(m_panel);
    shadow->setColor(QColor(0, 0, 0, int(0.35 * 255)));
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 4);
    m_panel->setGraphicsEffect(shadow);

    setGeometry(parent.rect());
    parent.installEventFilter(this);
    hide();

    DetailSheetManager& sheets = m_scene.sheetManager();
    // Queued: the manager stores the presentation's image after it announces the presentation.
    connect(&sheets, &DetailSheetManager::isPresentingChanged, this, &DetailPanelOverlay::followSheetManager,
            Qt::QueuedConnection);
    connect(&m_scene.searchViewModel(), &SearchViewModel::searchTextChanged, this, &DetailPanelOverlay::closeOnSearchChange);
}

// The content goes first: as it goes it may still hand back the item's image.
DetailPanelOverlay::~DetailPanelOverlay() { delete m_content.data(); }

void DetailPanelOverlay::loadAndShowDetail(const library::ScreenshotSource& asset) {
    if (m_scene.isStartupBrowseActive()) {
        TaskHandle::start([scene = QPointer<MainWindowSceneModel>(&m_scene), asset](CancellationToken token) -> QCoro::Task<> {
            if (!scene) co_return;
            auto opening = scene->openStartupBrowseAsset(asset, std::move(token));
            co_await std::move(opening);
        });
        return;
    }
    sceneLog::info(QStringLiteral("Load and show detail for screenshot: ") + asset.id());
    std::optional<QImage> image = m_thumbnails.cachedImage ? m_thumbnails.cachedImage(asset, std::nullopt) : std::nullopt;
    m_scene.sheetManager().present(asset, std::move(image));
}

QRect DetailPanelOverlay::panelGeometry() const { return m_item ? m_panel->geometry() : QRect(); }

void DetailPanelOverlay::setInspectorTab(std::optional<DetailInspectorTab> tab) {
    if (tab == m_inspectorTab) return;
    m_inspectorTab = tab;
    layOutPanel();
    Q_EMIT inspectorTabChanged();
}

void DetailPanelOverlay::setShownAspectRatio(std::optional<double> ratio) {
    if (ratio == m_shownAspectRatio) return;
    m_shownAspectRatio = ratio;
    layOutPanel();
}

void DetailPanelOverlay::releasePreloadedImage(const QUuid& itemID) {
    if (!m_item || m_item->id != itemID || !m_item->image) return;
    m_item->image.reset();
    DetailSheetManager& sheets = m_scene.sheetManager();
    const auto& presented = sheets.presentationState();
    // The manager may already present another screenshot whose queued signal has not arrived yet.
    // Its image is cleared only if it still presents this item's asset, so the next screenshot
    // keeps its own.
    if (sheets.isPresenting() && presented.asset() && presented.asset()->id() == m_item->asset.id()) {
        sheets.updateCurrentImage(std::nullopt);
    }
}

double DetailPanelOverlay::aspectRatioFor(const library::ScreenshotSource& asset, const std::optional<QImage>& image) {
    if (image && image->width() > 0 && image->height() > 0) return double(image->width()) / double(image->height());
    return screenshotMetadataAspectRatio(asset).value_or(DetailModalLayout::fallbackAspectRatio);
}

// Runs from the event loop, so it acts on the manager's state at that moment, not on the one that
// was announced.
void DetailPanelOverlay::followSheetManager() {
    DetailSheetManager& sheets = m_scene.sheetManager();
    const bool wasShown = m_item.has_value();
    if (sheets.isPresenting()) {
        const std::optional<library::ScreenshotSource>& asset = sheets.presentationState().asset();
        if (!asset) return;
        // The content's own buttons (close, delete, previous, next) lead here.
        retireWidget(m_content);
        // A ratio reported for the former screenshot would override the new item's own in
        // panelFrame. It is dropped before the factory runs, so a ratio the new content reports
        // while being made is kept.
        m_shownAspectRatio.reset();
        // The factory gets a reference into m_item, which the next presentation overwrites and a
        // close destroys; a content must copy what it needs for longer.
        m_item = Item{QUuid::createUuid(), *asset, sheets.currentImage(), aspectRatioFor(*asset, sheets.currentImage())};
        m_content = m_makeContent ? m_makeContent(*m_item, *this) : new QWidget;
        m_panel->layout()->addWidget(m_content);
        show();
        raise();
        layOutPanel();
        m_content->setFocus(Qt::OtherFocusReason);
    } else {
        if (!m_item) return;
        // Cleared before the content is retired, so a releasePreloadedImage call from the outgoing
        // content returns at once.
        m_item.reset();
        retireWidget(m_content);
        m_content = nullptr;
        hide();
    }
    // Going straight from one screenshot to the next emits nothing, as the panel stays shown.
    if (wasShown != m_item.has_value()) Q_EMIT shownChanged(m_item.has_value());
}

void DetailPanelOverlay::closeOnSearchChange() {
    const QString text = m_scene.searchViewModel().searchText();
    // The exchange comes first in the condition, so the text is recorded even with no panel open.
    // A text changed while closed therefore doesn't close a panel opened later when the same text
    // is announced again.
    if (text == std::exchange(m_searchText, text) || !m_item) return;
    sceneLog::info(QStringLiteral("Closing detail panel because search context changed"));
    m_scene.sheetManager().resetPresentation();
}

void DetailPanelOverlay::layOutPanel() {
    if (!m_item) return;
    const DetailModalLayout layout{
        .aspectRatio = m_item->aspectRatio,
        .inspectorWidth = m_inspectorTab ? detailPanelInspectorWidth : 0,
        .showsPage = m_inspectorTab == DetailInspectorTab::source,
    };
    const QRect frame = layout.panelFrame(QRectF(rect()), m_shownAspectRatio).toRect();
    m_panel->setGeometry(frame);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(frame.size())), cornerRadius, cornerRadius);
    // The layout's zero margins make the content fill the panel, so a mask from 0, 0 with the
    // frame's size cuts just the corners. It has to be renewed with each new size.
    if (m_content) m_content->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
}

bool DetailPanelOverlay::eventFilter(QObject* watched, QEvent* event) {
    // The new geometry leads to resizeEvent, which lays the panel out again.
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void DetailPanelOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, int(backdropOpacity * 255)));
}

void DetailPanelOverlay::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // Presses that the panel's content ignores also arrive here, in overlay coordinates; without
    // this test they would close the panel.
    if (!m_panel->geometry().contains(event->position().toPoint())) m_scene.sheetManager().resetPresentation();
}

void DetailPanelOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOutPanel();
}

} // namespace glimmerdeck::ui
