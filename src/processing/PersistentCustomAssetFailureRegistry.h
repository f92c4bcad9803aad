#pragma once

#include "core/Clock.h"
#include "core/Settings.h"
#include "library/CustomAsset.h"
#include "library/PersistentCustomAssetFailureRecord.h"
#include "processing/CustomAssetFailureRecording.h"

#include <QCoroTask>
#include <QThread>

#include <memory>
#include <optional>

namespace glimmerdeck::processing {

// Remembers across launches the screenshot files whose image cannot be read for good, so that they
// are not tried again while they stay unchanged: a file whose size or modification time differs from
// its record is forgotten and processed afresh.
//
// The records live in the user defaults under "Glimmerdeck.permanentCustomAssetFailures". They are
// read, and pruned to the 500 newest of the last 30 days, on the first query, record or clear; from
// then on the map in memory is the truth and every change is written through at once.
//
// Lives on the thread that creates it (the main thread): every call must come from there. No
// operation suspends, so calls are applied one at a time. Nothing throws.
class PersistentCustomAssetFailureRegistry final : public CustomAssetFailureRecording {
public:
    PersistentCustomAssetFailureRegistry(Settings& defaults, std::shared_ptr<Clock> clock);

    // True when the file is recorded and unchanged since.
    QCoro::Task<bool> isKnownPermanentFailure(library::CustomAsset asset);
    // Remembers the file as it is now; a record of the same file state keeps its recording time.
    QCoro::Task<> recordPermanentFailure(library::CustomAsset asset) override;
    QCoro::Task<> clearPermanentFailure(library::CustomAsset asset) override;
    // Forgets everything, in the user defaults too; nothing stored is read afterwards.
    void resetFailures();

private:
    using Record = library::PersistentCustomAssetFailureRecord;

    void loadIfNeeded();
    void persist();
    // The file's record as it is on disk now; none when its size or modification time cannot be read.
    std::optional<Record> currentRecord(const library::CustomAsset& asset) const;
    double nowSince1970() const;

    Settings& m_defaults;
    std::shared_ptr<Clock> m_clock;
    QThread* m_thread;
    library::PersistentCustomAssetFailures::Records m_records;
    bool m_hasLoaded = false;
};

} // namespace glimmerdeck::processing
