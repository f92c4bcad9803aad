#pragma once

#include "core/CancellationToken.h"
#include "core/LaunchTimingMarking.h"
#include "library/ScreenshotSourceSet.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace glimmerdeck::ui {

// What the main window's grid shows: the published screenshots in display order with a version that
// moves only when their ids or order change, the views' thumbnail refresh counter, the warm-start
// preview order, look-up tables over the library list and the hold on the first publication.
// Main thread only; every setter emits its change signal only when the value changed.
//
// The library list holds one element per screenshot, as the grid needs; should two states of one
// file still reach the look-up tables, they keep the newest.
class AssetGridStore final : public QObject {
    Q_OBJECT
    Q_PROPERTY(glimmerdeck::library::ScreenshotSourceSet filteredAssets READ filteredAssets
                   NOTIFY filteredAssetsChanged)
    Q_PROPERTY(qint64 filteredAssetsVersion READ filteredAssetsVersion NOTIFY filteredAssetsVersionChanged)
    Q_PROPERTY(qint64 thumbnailRefreshVersion READ thumbnailRefreshVersion WRITE setThumbnailRefreshVersion
                   NOTIFY thumbnailRefreshVersionChanged)
    Q_PROPERTY(QStringList startupOrder READ startupOrder WRITE setStartupOrder NOTIFY startupOrderChanged)
    Q_PROPERTY(QSet<QString> availableAssetIDs READ availableAssetIDs NOTIFY availableAssetIDsChanged)
    Q_PROPERTY(QHash<QString, qint64> assetOrderByID READ assetOrderByID NOTIFY assetOrderByIDChanged)
    Q_PROPERTY(InitialPublishState initialPublishState READ initialPublishState WRITE setInitialPublishState
                   NOTIFY initialPublishStateChanged)

public:
    enum class InitialPublishState { notStarted, holding, holdingWithDeferredPublish, completed };
    Q_ENUM(InitialPublishState)

    // The three look-up tables over one library list; built anywhere, applied on the main thread.
    struct LookupTables {
        QSet<QString> availableAssetIDs;
        QHash<QString, library::ScreenshotSource> assetByID;
        QHash<QString, qint64> assetOrderByID; // position from 0 in the list
        // The list they were made from (shared), or none known: a later list is compared with it.
        library::ScreenshotSourceSet madeFrom;
    };

    // `launchTiming` receives initialGridPublishEnd at each publication that changes the grid (it keeps
    // the first); none: nothing is marked.
    explicit AssetGridStore(std::shared_ptr<LaunchTimingMarking> launchTiming = nullptr, QObject* parent = nullptr);

    const library::ScreenshotSourceSet& filteredAssets() const { return m_filteredAssets; }
    void setFilteredAssets(library::ScreenshotSourceSet assets);
    qint64 filteredAssetsVersion() const { return m_filteredAssetsVersion; }
    void setFilteredAssetsVersion(qint64 version);
    // The views raise it to reload the visible thumbnails; the store never changes it itself.
    qint64 thumbnailRefreshVersion() const { return m_thumbnailRefreshVersion; }
    void setThumbnailRefreshVersion(qint64 version);
    // The member ids of the warm-start preview in its order; empty: no warm-start arrangement.
    const QStringList& startupOrder() const { return m_startupOrder; }
    void setStartupOrder(QStringList order);
    const QSet<QString>& availableAssetIDs() const { return m_availableAssetIDs; }
    void setAvailableAssetIDs(QSet<QString> ids);
    // No Qt property: the meta-type of a hash needs a default-constructible value.
    const QHash<QString, library::ScreenshotSource>& assetByID() const { return m_assetByID; }
    void setAssetByID(QHash<QString, library::ScreenshotSource> assets);
    const QHash<QString, qint64>& assetOrderByID() const { return m_assetOrderByID; }
    void setAssetOrderByID(QHash<QString, qint64> order);
    // The scene model enters the hold by setting holding.
    InitialPublishState initialPublishState() const { return m_initialPublishState; }
    void setInitialPublishState(InitialPublishState state);

    // Shows `assets` in the given order, warm-start members first in preview order. While the first
    // publication is held, only notes that one arrived. A publication whose ids match the shown ids
    // position by position changes nothing, not even assets whose other fields differ.
    void publish(const library::ScreenshotSourceSet& assets);
    // Shows the screenshots of `ids` in that order as publish does, looked up in assetByID off the main
    // thread (ids the table does not hold are left out). Nothing is shown once the token is cancelled
    // or when another publication came meanwhile. Returns whether the grid shows them, changed or not
    // (false as well when a hold only noted the publication).
    QCoro::Task<bool> publishIDs(QStringList ids, CancellationToken token = {});
    // As publishIDs, for a list of screenshots: publish with the arrangement and the comparison with
    // the shown list made off the main thread.
    QCoro::Task<bool> publishOffMainThread(library::ScreenshotSourceSet assets, CancellationToken token = {});
    // Ends a hold (the state becomes notStarted) and returns whether a publication arrived during it;
    // without a hold, changes nothing and returns false.
    bool releaseInitialPublishHold();
    // A completed first publication becomes notStarted, so the next one counts as the first again.
    void resetCompletedInitialPublish();

    // The assets of `ids` from assetByID, in the given order; ids the table does not hold are skipped.
    library::ScreenshotSourceSet assetsForIDs(const QStringList& ids) const;
    // The same over a copy of the table, for a caller off the main thread.
    static library::ScreenshotSourceSet assetsForIDs(const QHash<QString, library::ScreenshotSource>& assetByID,
                                                     const QStringList& ids);

    // Rebuilds the look-up tables from the library list (makeLookupTables, then applyLookupTables).
    void rebuildLookupTables(const library::ScreenshotSourceSet& libraryAssets);
    // Pure: may run off the main thread over a copy of the list. A repeated id keeps its newest asset
    // and that asset's position.
    static LookupTables makeLookupTables(const library::ScreenshotSourceSet& libraryAssets);
    // Assigns the tables in the order availableAssetIDs, assetByID, assetOrderByID.
    void applyLookupTables(LookupTables tables);
    // The current tables, shared.
    LookupTables lookupTables() const;
    // Off the main thread: each made table equal to the current one becomes the current one, so
    // that applying it compares no entries on the main thread.
    static LookupTables sharingUnchanged(LookupTables made, const LookupTables& current);
    // Pure: the positions in `libraryAssets` of the screenshots put into the list `current` was made
    // from, when they are all that changed (a few, none taken out or moved) and each has an id that
    // list does not hold; nothing otherwise.
    static std::optional<std::vector<std::size_t>> addedScreenshots(const LookupTables& current,
                                                                    const library::ScreenshotSourceSet& libraryAssets);
    // Off the main thread: the tables of `libraryAssets` as sharingUnchanged(makeLookupTables(..),
    // current) gives them. With `added` (addedScreenshots), those are added and the positions moved
    // on, rather than every id hashed anew.
    static LookupTables followingLookupTables(const LookupTables& current, const library::ScreenshotSourceSet& libraryAssets,
                                              const std::optional<std::vector<std::size_t>>& added);


Q_SIGNALS:
    void filteredAssetsChanged();
    void filteredAssetsVersionChanged();
    void thumbnailRefreshVersionChanged();
    void startupOrderChanged();
    void availableAssetIDsChanged();
    void assetByIDChanged();
    void assetOrderByIDChanged();
    void initialPublishStateChanged();

private:
    // publish, telling whether the grid shows the assets (false when a hold only noted them).
    // `sameIDsAsShown`, when known, tells that the assets are arranged already and whether their ids
    // are those of the shown list.
    bool show(const library::ScreenshotSourceSet& assets, std::optional<bool> sameIDsAsShown);
    // Shows what `make` gives, made, arranged and compared with the shown list on the pool; arranged
    // again here when the shown list or the startup order changed meanwhile.
    QCoro::Task<bool> showMadeOffMainThread(std::function<library::ScreenshotSourceSet()> make, CancellationToken token);
    void replaceFilteredAssets(library::ScreenshotSourceSet assets);
    static library::ScreenshotSourceSet arrangedForStartup(library::ScreenshotSourceSet incoming, const QStringList& order);
    // A table set on its own is no longer the one made from the remembered list.
    void forgetLookupTablesSource();

    std::shared_ptr<LaunchTimingMarking> m_launchTiming;
    library::ScreenshotSourceSet m_filteredAssets;
    qint64 m_filteredAssetsVersion = 0;
    qint64 m_thumbnailRefreshVersion = 0;
    QStringList m_startupOrder;
    QSet<QString> m_availableAssetIDs;
    QHash<QString, library::ScreenshotSource> m_assetByID;
    QHash<QString, qint64> m_assetOrderByID;
    library::ScreenshotSourceSet m_lookupTablesMadeFrom; // none when a table was set on its own
    InitialPublishState m_initialPublishState = InitialPublishState::notStarted;
    quint64 m_publicationCount = 0; // every publication, so that one resolving its ids knows it was overtaken
};

} // namespace glimmerdeck::ui
