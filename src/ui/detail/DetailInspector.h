#pragma once

#include "library/ScreenshotSource.h"
#include "search/RelatedScreenshotsService.h"
#include "ui/detail/DetailInfoRow.h"
#include "ui/detail/DetailInspectorTab.h"
#include "ui/images/BrowseImagePhase.h"
#include "ui/images/ScreenshotThumbnailDependencies.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace glimmerdeck::ui {

class ScreenshotPlaceholderPulse;

// The fixed-width column beside the detail image. It shows one tab about the displayed screenshot:
// Info, a label and value grid, or Similar, the screenshots of the same sitting and the related ones
// as a two-column grid of tiles that open the chosen screenshot. The owner picks the tab; the
// inspector has no control of its own that switches or closes it. Any tab but Info (no tab, or
// Source, which this app never shows) shows Similar.
//
// Tiles are made lazily: a tile is created only when its place first comes into the scroller's view
// while the inspector is shown, and is hidden again while its place is out of view, so its show and
// hide events tell it when it appears and disappears. Main thread only; it starts no work of its own
// beyond the thumbnail cache look-up each tile starts from.
class DetailInspector final : public QWidget {
    Q_OBJECT

public:
    static constexpr int columnWidth = 340;
    static constexpr QSize tileSize{146, 180};
    static constexpr int tileSpacing = 8;
    static constexpr int loadingPlaceholderCount = 6;

    // What a tile is made from. `choose` opens the tile's screenshot: the tile calls it when clicked.
    struct Tile {
        library::ScreenshotSource asset;
        int accessibilityPosition = 0;   // from 1, running on from the same-sitting section
        int accessibilityTotalCount = 0; // same-sitting and related screenshots together
        QSize size = tileSize;
        // The cached thumbnail at any size, or loading.
        BrowseImagePhase initialPhase = BrowseImagePhase::loading();
        ScreenshotThumbnailDependencies thumbnailDependencies;
        std::function<void()> choose;
    };

    struct Dependencies {
        // The app's thumbnail cache; every tile gets it, and starts from its cached image.
        ScreenshotThumbnailDependencies thumbnails;
        // Makes the widget of one tile as a child of `parent`; the inspector places, shows and hides it.
        std::function<QWidget*(const Tile& tile, QWidget* parent)> makeTile;
        // Frames of the loading placeholders; none: they stand still.
        ScreenshotPlaceholderPulse* pulse = nullptr;
    };

    // What the Similar tab lists.
    struct Similar {
        QList<library::ScreenshotSource> sittingAssets;
        QList<library::ScreenshotSource> relatedAssets;
        std::optional<search::RelatedScreenshotMatchKind> relatedMatchKind;
        bool isLoadingRelated = false;

        friend bool operator==(const Similar&, const Similar&) = default;
    };

    explicit DetailInspector(Dependencies dependencies, QWidget* parent = nullptr);
    ~DetailInspector() override;

    // A change of the shown tab builds its scroller anew, at the top.
    void setTab(std::optional<DetailInspectorTab> tab);
    std::optional<DetailInspectorTab> tab() const { return m_tab; }
    DetailInspectorTab effectiveTab() const;

    // New content rebuilds the shown tab under the same scroll position, as far as it still reaches.
    void setInfoRows(QList<DetailInfoRow> rows);
    const QList<DetailInfoRow>& infoRows() const { return m_infoRows; }
    void setSimilar(Similar similar);
    const Similar& similar() const { return m_similar; }

    static QString title(DetailInspectorTab effectiveTab);
    static std::optional<QString> subtitle(DetailInspectorTab effectiveTab, const Similar& similar);
    static QString relatedSectionTitle(std::optional<search::RelatedScreenshotMatchKind> kind);

    // The shown scroller; replaced when the tab changes.
    QScrollArea* scroller() const { return m_scroller; }

Q_SIGNALS:
    // A tile was chosen: the asset id of its screenshot ("photos://…" or the canonical file path).
    void relatedChosen(const QString& assetId);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Section;

    void updateHeader();
    void rebuildScroller();
    void rebuildContent();
    QWidget* buildInfoContent();
    QWidget* buildSimilarContent();
    void addSection(QVBoxLayout* column, const QString& title, const QList<library::ScreenshotSource>* assets, int offset);
    void realizeVisibleTiles();
    void applySecondaryColors();

    Dependencies m_dependencies;
    std::optional<DetailInspectorTab> m_tab;
    QList<DetailInfoRow> m_infoRows;
    Similar m_similar;

    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QVBoxLayout* m_column = nullptr;
    QScrollArea* m_scroller = nullptr;
    std::optional<DetailInspectorTab> m_builtTab;
    std::vector<Section> m_sections;
};

} // namespace glimmerdeck::ui
