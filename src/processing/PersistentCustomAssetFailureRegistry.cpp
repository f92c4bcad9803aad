/*
 * Keeps a map of failure records by asset id and compares each with the file's present state
 * before trusting it. Each public operation except the reset first goes through loadIfNeeded,
 * which fills the map once, and each change to the map is followed by a write of the whole map.
 * Since nothing here awaits, a look-up and the change that follows it cannot be interleaved with
 * another call.
 */
#include "processing/PersistentCustomAssetFailureRegistry.h"

#include "core/Assert.h"
#include "core/RecordJSON.h"
#include "logging/AppLogger.h"

namespace glimmerdeck::processing {

namespace Failures = library::PersistentCustomAssetFailures;
using library::CustomAsset;

PersistentCustomAssetFailureRegistry::PersistentCustomAssetFailureRegistry(Settings& defaults,
                                                                           std::shared_ptr<Clock> clock)
    : m_defaults(defaults), m_clock(std::move(clock)), m_thread(QThread::currentThread()) {}

QCoro::Task<bool> PersistentCustomAssetFailureRegistry::isKnownPermanentFailure(CustomAsset asset) {
    loadIfNeeded();
    // Nearly every file asked about has no record: its file is not read (a launch asks for all of them).
    const auto stored = m_records.constFind(asset.id);
    if (stored == m_records.cend()) co_return false;
    const auto current = currentRecord(asset);
    // A file whose size or time cannot be read loses its record too, so it counts as not known to
    // fail.
    if (!current) {
        m_records.erase(stored);
        persist();
        co_return false;
    }
    if (*stored == *current) co_return true;
    // The iterator is still valid here because nothing since the look-up has changed the map.
    m_records.erase(stored);
    persist();
    co_return false;
}

QCoro::Task<> PersistentCustomAssetFailureRegistry::recordPermanentFailure(CustomAsset asset) {
    loadIfNeeded();
    const auto current = currentRecord(asset);
    if (!current) co_return;
    const auto stored = m_records.constFind(asset.id);
    // Returning early saves a write and leaves the first recording time in place, so failing again
    // does not make the record look newer to pruning.
    if (stored != m_records.cend() && *stored == *current) co_return;
    m_records.insert(asset.id, *current);
    persist();
}

QCoro::Task<> PersistentCustomAssetFailureRegistry::clearPermanentFailure(CustomAsset asset) {
    loadIfNeeded();
    // Clearing an id without a record writes nothing.
    if (m_records.remove(asset.id)) persist();
    co_return;
}

void PersistentCustomAssetFailureRegistry::resetFailures() {
    GLIMMERDECK_ASSERT(QThread::currentThread() == m_thread);
    m_records.clear();
    m_hasLoaded = true;
    m_defaults.remove(Failures::defaultsKey);
}

void PersistentCustomAssetFailureRegistry::loadIfNeeded() {
    GLIMMERDECK_ASSERT(QThread::currentThread() == m_thread);
    if (m_hasLoaded) return;
    // Set before the read, so data that fails to decode is tried and logged once, not on each
    // call.
    m_hasLoaded = true;
    try {
        m_records = Failures::load(m_defaults);
    } catch (const RecordDecodingError& error) {
        // The stored data stays until the next write replaces it.
        AppLogger::warning(
            QStringLiteral("PersistentCustomAssetFailureRegistry: failed to decode persisted failures, resetting: ") +
                error.description(),
            AppLogger::Category::searchIndexing);
        m_records.clear();
        return;
    }
    if (Failures::prune(m_records, nowSince1970())) persist();
}

void PersistentCustomAssetFailureRegistry::persist() {
    if (!Failures::store(m_defaults, m_records)) {
        AppLogger::warning(
            QStringLiteral("PersistentCustomAssetFailureRegistry: failed to encode failure records for persistence"),
            AppLogger::Category::searchIndexing);
    }
}

std::optional<PersistentCustomAssetFailureRegistry::Record>
PersistentCustomAssetFailureRegistry::currentRecord(const CustomAsset& asset) const {
    // Built afresh from the URL, because the size and time held by the given asset may date from
    // an earlier scan.
    const CustomAsset now(asset.url);
    if (!now.fileSize || !now.contentModificationDate) return std::nullopt;
    // Milliseconds become fractional seconds: 1500 ms is stored as 1.5.
    return Record{asset.id, *now.fileSize, double(now.contentModificationDate->toMSecsSinceEpoch()) / 1000.0,
                  nowSince1970()};
}

double PersistentCustomAssetFailureRegistry::nowSince1970() const {
    return double(m_clock->wallNow().toMSecsSinceEpoch()) / 1000.0;
}

} // namespace glimmerdeck::processing
