#pragma once

#include "library/ScreenshotSource.h"
#include "ui/detail/DetailInspectorTab.h"
#include "ui/images/ScreenshotThumbnailDependencies.h"

#include <QImage>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

namespace glimmerdeck::ui {

class MainWindowSceneModel;

// The main window's detail panel, drawn over the whole content: while the scene's sheet manager
// presents a screenshot, a dim backdrop (a click on it closes the panel) and the panel laid out by
// DetailModalLayout, holding the content made for that presentation. Each presentation is a new item
// with a new content; a changed search text closes the panel. The open inspector tab belongs to the
// overlay, so it carries over from one screenshot to the next. Main thread only.
class DetailPanelOverlay final : public QWidget {
    Q_OBJECT

public:
    // One presentation of the panel.
    struct Item {
        QUuid id;
        library::ScreenshotSource asset;
        std::optional<QImage> image; // shown at once while the full image loads
        double aspectRatio = 0;      // width ÷ height, sizes the panel
    };
    // Makes the panel's content for an item; the overlay owns it until the next item or the close.
    using ContentFactory = std::function<QWidget*(const Item& item, DetailPanelOverlay& overlay)>;

    static constexpr double backdropOpacity = 0.38;
    static constexpr double cornerRadius = 12;

    // Covers `parent` (resized with it); the scene outlives the overlay. `thumbnails` gives the
    // provisional image of a screenshot being opened.
    DetailPanelOverlay(MainWindowSceneModel& scene, ScreenshotThumbnailDependencies thumbnails,
                       ContentFactory makeContent, QWidget& parent);
    ~DetailPanelOverlay() override;

    // Opens the screenshot: through the scene's start-up path while its warm-start browse is active,
    // else through the sheet manager with the cached thumbnail as the provisional image.
    void loadAndShowDetail(const library::ScreenshotSource& asset);

    const std::optional<Item>& item() const { return m_item; }
    QWidget* content() const { return m_content; }
    // Where the panel lies, in the overlay's coordinates; empty while closed.
    QRect panelGeometry() const;

    const std::optional<DetailInspectorTab>& inspectorTab() const { return m_inspectorTab; }
    void setInspectorTab(std::optional<DetailInspectorTab> tab);
    // The ratio of the screenshot the content shows now (it may step to others); none: the item's.
    void setShownAspectRatio(std::optional<double> ratio);
    // The content no longer needs the provisional image of the item `itemID`.
    void releasePreloadedImage(const QUuid& itemID);
    // The width, height and orientation of the provisional image, else the screenshot's header; 0.72
    // when neither is known.
    static double aspectRatioFor(const library::ScreenshotSource& asset, const std::optional<QImage>& image);

Q_SIGNALS:
    void inspectorTabChanged();
    // The panel came (true) or went (false).
    void shownChanged(bool shown);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void followSheetManager();
    void closeOnSearchChange();
    void layOutPanel();

    MainWindowSceneModel& m_scene;
    ScreenshotThumbnailDependencies m_thumbnails;
    ContentFactory m_makeContent;
    std::optional<Item> m_item;
    std::optional<DetailInspectorTab> m_inspectorTab;
    std::optional<double> m_shownAspectRatio;
    QString m_searchText;
    QWidget* m_panel = nullptr;
    QPointer<QWidget> m_content;
};

} // namespace glimmerdeck::ui
