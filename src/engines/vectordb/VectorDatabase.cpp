#include "engines/vectordb/VectorDatabase.h"

#include "engines/vectordb/HnswIndex.h"
#include "engines/vectordb/VectorCatalogue.h"

#include "core/DamagedStoreCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace glimmerdeck {

namespace {

constexpr const char* kCatalogueFile = "catalogue.sqlite3";
constexpr const char* kSavingSuffix = ".saving";

[[noreturn]] void fail(const QString& description) { throw VectorDatabaseError(description); }

void syncFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail(QStringLiteral("The database folder cannot be synced."));
    const int rc = ::fsync(fd);
    ::close(fd);
    if (rc != 0) fail(QStringLiteral("The database folder cannot be synced."));
}

std::optional<std::pair<dev_t, ino_t>> folderIdentity(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return std::pair{st.st_dev, st.st_ino};
}

void checkVector(const std::vector<float>& vector, std::size_t dimension, const char* what) {
    if (vector.size() != dimension) {
        fail(QStringLiteral("%1 dimension %2 does not match collection dimensionality %3")
                 .arg(QLatin1String(what))
                 .arg(vector.size())
                 .arg(dimension));
    }
    for (float value : vector) {
        if (!std::isfinite(value)) fail(QStringLiteral("%1 holds a value that is not a finite number.").arg(QLatin1String(what)));
    }
}

} // namespace

struct VectorDatabase::Collection {
    VectorCatalogue::Collection meta;
    std::unique_ptr<HnswIndex> index; // absent until the collection has a dimension
    QHash<QString, std::int64_t> labelsById;
    QHash<std::int64_t, QString> idsByLabel;
    std::size_t unsavedChanges = 0;
    std::size_t retrySaveAt = 0; // after a failed save, wait for this many unsaved changes
};

VectorDatabase::VectorDatabase() : VectorDatabase(Options{}) {}
VectorDatabase::VectorDatabase(Options options) : m_options(options) {}

VectorDatabase::~VectorDatabase() { close(); }

void VectorDatabase::open(const QString& folder) {
    close();
    std::lock_guard lock(m_mutex);
    if (folder.isEmpty()) fail(QStringLiteral("The database folder is not set."));
    if (!QDir().mkpath(folder)) fail(QStringLiteral("The database folder cannot be created."));
    // Leftovers of an index save that was interrupted; the complete index is still in place.
    const QDir root(folder);
    for (const QString& entry : root.entryList({QStringLiteral("*") + QLatin1String(kSavingSuffix)}, QDir::Dirs | QDir::Hidden)) {
        QDir(root.filePath(entry)).removeRecursively();
    }
    try {
        openChecked(folder);
    } catch (const VectorCatalogueDamagedError& damaged) {
        m_collections.clear();
        m_catalogue.reset();
        m_root.clear();
        const QString aside = damagedCopyPath(folder);
        if (!keepDamagedCopy(QDir::cleanPath(folder), aside) || !QDir().mkpath(folder)) {
            fail(QStringLiteral("The vector catalogue is damaged and cannot be moved aside."));
        }
        m_repairs.push_back(QStringLiteral("the vector catalogue is damaged (%1); the store was moved aside as %2 and begins empty")
                                .arg(damaged.description(), QFileInfo(aside).fileName()));
        openChecked(folder);
    }
}

void VectorDatabase::openChecked(const QString& folder) {
    m_catalogue = std::make_unique<VectorCatalogue>(QDir(folder).filePath(QLatin1String(kCatalogueFile)));
    m_root = folder;
    const auto identity = folderIdentity(folder);
    m_rootDevice = identity ? identity->first : 0;
    m_rootInode = identity ? identity->second : 0;
    for (const QString& name : m_catalogue->collectionNames()) loadCollection(name);
}

QString VectorDatabase::damagedCopyPath(const QString& folder) { return QDir::cleanPath(folder) + QStringLiteral(".damaged"); }

std::vector<QString> VectorDatabase::takeRepairs() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_repairs, {});
}

void VectorDatabase::close() noexcept {
    std::lock_guard lock(m_mutex);
    if (!m_catalogue) return;
    // A folder that was removed (or replaced) meanwhile is not written to again.
    const auto identity = folderIdentity(m_root);
    const bool sameFolder = identity && identity->first == m_rootDevice && identity->second == m_rootInode;
    for (auto& [name, collection] : m_collections) {
        if (!sameFolder || collection->unsavedChanges == 0) continue;
        try {
            saveIndex(*collection);
        } catch (...) {
            // The catalogue still holds every unsaved vector; the next open replays them.
        }
    }
    m_collections.clear();
    m_catalogue.reset();
    m_root.clear();
}

bool VectorDatabase::isOpen() const {
    std::lock_guard lock(m_mutex);
    return m_catalogue != nullptr;
}

void VectorDatabase::requireOpen() const {
    if (!m_catalogue) fail(QStringLiteral("The vector database is not open."));
}

QString VectorDatabase::indexFolder(const Collection& collection) const {
    return m_root + QLatin1Char('/') + collection.meta.folder;
}

void VectorDatabase::createCollection(const QString& name) {
    std::lock_guard lock(m_mutex);
    requireOpen();
    if (name.isEmpty()) fail(QStringLiteral("A collection needs a name."));
    if (m_catalogue->collection(name)) fail(QStringLiteral("Collection %1 already exists.").arg(name));
    m_catalogue->createCollection(name, QUuid::createUuid().toString(QUuid::WithoutBraces));
}

void VectorDatabase::getOrCreateCollection(const QString& name) {
    std::lock_guard lock(m_mutex);
    requireOpen();
    if (name.isEmpty()) fail(QStringLiteral("A collection needs a name."));
    if (!m_catalogue->collection(name)) m_catalogue->createCollection(name, QUuid::createUuid().toString(QUuid::WithoutBraces));
}

bool VectorDatabase::hasCollection(const QString& name) {
    std::lock_guard lock(m_mutex);
    requireOpen();
    return m_collections.count(name) || m_catalogue->collection(name).has_value();
}

VectorDatabase::Collection& VectorDatabase::loadCollection(const QString& name) {
    requireOpen();
    if (auto found = m_collections.find(name); found != m_collections.end()) return *found->second;
    auto meta = m_catalogue->collection(name);
    if (!meta) fail(QStringLiteral("Collection %1 does not exist.").arg(name));
    auto collection = std::make_unique<Collection>();
    collection->meta = *meta;
    for (const auto& record : m_catalogue->records(meta->id)) {
        collection->labelsById.insert(record.id, record.label);
        collection->idsByLabel.insert(record.label, record.id);
    }
    loadIndex(*collection);
    return *m_collections.emplace(name, std::move(collection)).first->second;
}

void VectorDatabase::loadIndex(Collection& c) {
    const std::size_t dimension = c.meta.dimension;
    if (dimension == 0) return; // never written

    std::unique_ptr<HnswIndex> index;
    std::int64_t replayFrom = 0;
    QString damage;
    if (c.meta.indexSequence > 0) {
        try {
            index = HnswIndex::load(indexFolder(c), dimension);
            replayFrom = c.meta.indexSequence;
        } catch (const VectorDatabaseError& error) {
            // Missing or damaged: what the catalogue still holds is rebuilt below.
            damage = error.description();
        }
    }
    const bool rebuilt = !index;
    if (!index) {
        index = std::make_unique<HnswIndex>(dimension, std::max<std::size_t>(c.labelsById.size(), 1),
                                            HnswIndex::Parameters{m_options.m, m_options.efConstruction});
    }

    // Replay the changes the saved index lacks, in the order they were made.
    for (std::int64_t label : m_catalogue->labelsFreedAfter(c.meta.id, replayFrom)) index->remove(static_cast<std::uint64_t>(label));
    const auto pending = m_catalogue->recordsChangedAfter(c.meta.id, replayFrom);
    index->reserve(index->elementCount() + pending.size());
    std::size_t replayed = 0;
    for (const auto& record : pending) {
        if (static_cast<std::size_t>(record.vector.size()) != dimension * sizeof(float)) continue;
        std::vector<float> vector(dimension);
        std::memcpy(vector.data(), record.vector.constData(), dimension * sizeof(float));
        index->upsert(static_cast<std::uint64_t>(record.label), vector.data());
        ++replayed;
    }

    // Records whose vector exists nowhere any more (the saved index was lost) are dropped, so the
    // catalogue never lists a record that cannot be returned.
    std::vector<QString> lost;
    for (auto it = c.labelsById.cbegin(); it != c.labelsById.cend(); ++it) {
        if (!index->contains(static_cast<std::uint64_t>(it.value()))) lost.push_back(it.key());
    }
    if (!lost.empty()) {
        VectorCatalogue::Transaction transaction(*m_catalogue);
        for (const QString& id : lost) m_catalogue->deleteRecord(c.meta.id, id);
        transaction.commit();
        for (const QString& id : lost) c.idsByLabel.remove(c.labelsById.take(id));
        m_repairs.push_back(QStringLiteral("the index of collection %1 is damaged (%2); %3 of its records were dropped")
                                .arg(c.meta.name, damage.isEmpty() ? QStringLiteral("it lacks vectors") : damage)
                                .arg(lost.size()));
    }
    c.index = std::move(index);
    c.unsavedChanges = rebuilt ? std::max<std::size_t>(c.index->liveCount(), 1) : replayed;
}

void VectorDatabase::add(const QString& collection, const std::vector<QString>& ids,
                         const std::vector<std::vector<float>>& embeddings, const std::vector<QString>& documents) {
    write(collection, ids, embeddings, documents, WriteMode::add);
}

void VectorDatabase::upsert(const QString& collection, const std::vector<QString>& ids,
                            const std::vector<std::vector<float>>& embeddings, const std::vector<QString>& documents) {
    write(collection, ids, embeddings, documents, WriteMode::upsert);
}

void VectorDatabase::write(const QString& name, const std::vector<QString>& ids,
                           const std::vector<std::vector<float>>& embeddings, const std::vector<QString>& documents,
                           WriteMode mode) {
    std::lock_guard lock(m_mutex);
    Collection& c = loadCollection(name);
    if (embeddings.size() != ids.size() || documents.size() != ids.size()) {
        fail(QStringLiteral("Ids, embeddings and documents must be lists of equal length."));
    }
    if (ids.empty()) return;
    const std::size_t dimension = c.meta.dimension ? c.meta.dimension : embeddings.front().size();
    if (dimension == 0) fail(QStringLiteral("An embedding needs at least one value."));
    QSet<QString> seen;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        checkVector(embeddings[i], dimension, "Embedding");
        if (seen.contains(ids[i])) fail(QStringLiteral("An id occurs twice in one write."));
        seen.insert(ids[i]);
        if (mode == WriteMode::add && c.labelsById.contains(ids[i])) fail(QStringLiteral("A record with this id already exists."));
    }

    VectorCatalogue::Collection meta = c.meta;
    meta.dimension = dimension;
    std::vector<std::int64_t> labels(ids.size());
    {
        VectorCatalogue::Transaction transaction(*m_catalogue);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (auto existing = c.labelsById.constFind(ids[i]); existing != c.labelsById.cend()) {
                labels[i] = existing.value();
            } else if (auto reused = m_catalogue->takeFreeLabel(meta.id)) {
                labels[i] = *reused;
            } else {
                labels[i] = meta.nextLabel++;
            }
            ++meta.changeSequence;
            m_catalogue->putRecord(meta.id, ids[i], labels[i], documents[i], meta.changeSequence, embeddings[i].data(),
                                   dimension);
        }
        m_catalogue->updateCollection(meta);
        transaction.commit();
    }
    c.meta = meta;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        c.labelsById.insert(ids[i], labels[i]);
        c.idsByLabel.insert(labels[i], ids[i]);
    }

    try {
        if (!c.index) {
            c.index = std::make_unique<HnswIndex>(dimension, std::max<std::size_t>(ids.size(), 1024),
                                                  HnswIndex::Parameters{m_options.m, m_options.efConstruction});
        }
        c.index->reserve(c.index->elementCount() + ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) c.index->upsert(static_cast<std::uint64_t>(labels[i]), embeddings[i].data());
    } catch (const std::exception&) {
        // The write is committed in the catalogue; the next use rebuilds the index from it.
        m_collections.erase(name);
        fail(QStringLiteral("The index could not take the new vectors."));
    }
    c.unsavedChanges += ids.size();
    maybeSaveIndex(c);
}

void VectorDatabase::remove(const QString& name, const std::vector<QString>& ids) {
    std::lock_guard lock(m_mutex);
    Collection& c = loadCollection(name);
    std::vector<std::pair<QString, std::int64_t>> found;
    QSet<QString> seen;
    for (const QString& id : ids) {
        if (seen.contains(id)) continue;
        seen.insert(id);
        if (auto label = c.labelsById.constFind(id); label != c.labelsById.cend()) found.emplace_back(id, label.value());
    }
    if (found.empty()) return;

    VectorCatalogue::Collection meta = c.meta;
    {
        VectorCatalogue::Transaction transaction(*m_catalogue);
        for (const auto& [id, label] : found) {
            m_catalogue->deleteRecord(meta.id, id);
            m_catalogue->addFreeLabel(meta.id, label, ++meta.changeSequence);
        }
        m_catalogue->updateCollection(meta);
        transaction.commit();
    }
    c.meta = meta;
    for (const auto& [id, label] : found) {
        c.labelsById.remove(id);
        c.idsByLabel.remove(label);
        if (c.index) c.index->remove(static_cast<std::uint64_t>(label));
    }
    c.unsavedChanges += found.size();
    maybeSaveIndex(c);
}

VectorQueryResult VectorDatabase::query(const QString& name, const std::vector<std::vector<float>>& queries,
                                        std::uint64_t resultCount, std::optional<VectorInclude> include) {
    std::lock_guard lock(m_mutex);
    Collection& c = loadCollection(name);
    const VectorInclude parts = include.value_or(VectorInclude{false, true, true});
    VectorQueryResult result;
    result.ids.resize(queries.size());
    if (parts.distances) result.distances.emplace(queries.size());
    if (parts.embeddings) result.embeddings.emplace(queries.size());
    if (parts.documents) result.documents.emplace(queries.size());

    for (const auto& query : queries) {
        if (c.meta.dimension) checkVector(query, c.meta.dimension, "Query");
    }
    if (!c.index) return result;
    const std::size_t live = c.index->liveCount();
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(resultCount, live));
    const bool exact = live <= m_options.exactSearchLimit;
    for (std::size_t q = 0; q < queries.size(); ++q) {
        auto hits = exact ? c.index->searchExact(queries[q].data(), k) : c.index->search(queries[q].data(), k, m_options.efSearch);
        // Where deletions have thinned the graph out, the search can fall short of k live records.
        if (hits.size() < k) hits = c.index->searchExact(queries[q].data(), k);
        auto& ids = result.ids[q];
        ids.reserve(hits.size());
        for (const auto& [distance, label] : hits) {
            ids.push_back(c.idsByLabel.value(static_cast<std::int64_t>(label)));
            if (parts.distances) (*result.distances)[q].push_back(distance);
            if (parts.embeddings) (*result.embeddings)[q].push_back(c.index->vector(label));
            if (parts.documents) (*result.documents)[q].push_back(m_catalogue->document(c.meta.id, ids.back()));
        }
    }
    return result;
}

VectorGetResult VectorDatabase::get(const QString& name, const std::optional<std::vector<QString>>& ids,
                                    std::optional<VectorInclude> include) {
    std::lock_guard lock(m_mutex);
    Collection& c = loadCollection(name);
    const VectorInclude parts = include.value_or(VectorInclude{false, true, false});
    VectorGetResult result;
    if (ids) {
        QSet<QString> seen;
        for (const QString& id : *ids) {
            if (seen.contains(id) || !c.labelsById.contains(id)) continue;
            seen.insert(id);
            result.ids.push_back(id);
        }
    } else {
        result.ids.reserve(static_cast<std::size_t>(c.labelsById.size()));
        for (auto it = c.labelsById.cbegin(); it != c.labelsById.cend(); ++it) result.ids.push_back(it.key());
        std::sort(result.ids.begin(), result.ids.end());
    }
    if (parts.embeddings) {
        auto& embeddings = result.embeddings.emplace();
        embeddings.reserve(result.ids.size());
        for (const QString& id : result.ids) embeddings.push_back(c.index->vector(static_cast<std::uint64_t>(c.labelsById.value(id))));
    }
    if (parts.documents) {
        auto& documents = result.documents.emplace();
        documents.reserve(result.ids.size());
        if (ids) {
            for (const QString& id : result.ids) documents.push_back(m_catalogue->document(c.meta.id, id));
        } else {
            QHash<QString, QString> all;
            for (auto& [id, document] : m_catalogue->documents(c.meta.id)) all.insert(id, document);
            for (const QString& id : result.ids) {
                const QString document = all.value(id);
                documents.push_back(document.isNull() ? std::nullopt : std::optional<QString>(document));
            }
        }
    }
    return result;
}

std::size_t VectorDatabase::count(const QString& name) {
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(loadCollection(name).labelsById.size());
}

void VectorDatabase::flush() {
    std::lock_guard lock(m_mutex);
    requireOpen();
    for (auto& [name, collection] : m_collections) saveIndex(*collection);
}

void VectorDatabase::maybeSaveIndex(Collection& c) {
    const std::size_t threshold = std::max(m_options.saveThreshold, c.index ? c.index->liveCount() / 8 : 0);
    if (c.unsavedChanges < std::max(threshold, c.retrySaveAt)) return;
    try {
        saveIndex(c);
    } catch (const std::exception&) {
        // The write itself is committed; try again after as many further changes.
        c.retrySaveAt = c.unsavedChanges + threshold;
    }
}

void VectorDatabase::saveIndex(Collection& c) {
    if (!c.index || c.unsavedChanges == 0) return;
    const QString target = indexFolder(c);
    const QString staging = target + QLatin1String(kSavingSuffix);
    if (!QFileInfo(m_root).isDir()) fail(QStringLiteral("The database folder is gone."));
    QDir(staging).removeRecursively();
    if (!QDir().mkdir(staging)) fail(QStringLiteral("The index folder cannot be created."));
    try {
        c.index->save(staging);
        syncFolder(staging);
        const QByteArray from = QFile::encodeName(staging);
        const QByteArray to = QFile::encodeName(target);
        // The complete new set of files replaces the old set in one step.
        if (QFileInfo(target).isDir()) {
            if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) != 0) {
                fail(QStringLiteral("The index folder cannot be replaced."));
            }
        } else if (::rename(from.constData(), to.constData()) != 0) {
            fail(QStringLiteral("The index folder cannot be put in place."));
        }
        syncFolder(m_root);
    } catch (...) {
        QDir(staging).removeRecursively();
        throw;
    }
    QDir(staging).removeRecursively(); // the previous index, after the exchange
    m_catalogue->markIndexSaved(c.meta.id, c.meta.changeSequence);
    c.meta.indexSequence = c.meta.changeSequence;
    c.unsavedChanges = 0;
    c.retrySaveAt = 0;
}

} // namespace glimmerdeck
