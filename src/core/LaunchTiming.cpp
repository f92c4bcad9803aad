/*
 * Keeps one time-stamped record per launch phase in a vector guarded by a mutex, and claims each
 * record for a writer at most once. Until a writer is installed, mark() only appends;
 * flushPendingMarks() installs one and drains the backlog, after which mark() writes directly.
 * m_written divides the records already claimed for a writer from those still waiting. The static
 * helpers format a record as a log line and map phases to names and back through one table indexed
 * by the enum's value.
 */
#include "core/LaunchTiming.h"

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <utility>

namespace glimmerdeck {
namespace {

// In the declared order of LaunchPhase.
constexpr std::array<const char*, launchPhaseCount> kPhaseNames{
    "dependenciesBegin",       "dependenciesEnd",          "earlySetupEnd",
    "rootTask",                "catalogBegin",             "catalogEnd",
    "foldersEnd",              "photosEnd",                "sharedLaunchEnd",
    "checkpointEnd",           "catalogSnapshotEnd",       "catalogRepairEnd",
    "catalogFingerprintsEnd",  "folderEnumerationEnd",     "folderValidationEnd",
    "folderRegistrationEnd",   "photosAuthorizationEnd",   "photosCacheReadEnd",
    "photosSanitizationEnd",   "photosCacheApplyEnd",      "gridHoldReleased",
    "startupSavedPreviewPublished", "startupPreviewStorePublished", "startupPreviewHandoff",
    "thumbnailViewImageAssigned", "ocrWarmFetchBegin",     "ocrWarmFetchEnd",
    "ocrWarmPreparationEnd",   "firstRunLoopIdle",         "firstKeyEventReceived",
    "searchFieldTextChanged",  "fastStagePublished",       "semanticStagePublished",
    "interactiveLeaseRequested", "interactiveLeaseAcquired", "firstRankedGridPublish",
    "initialGridPublishEnd",   "textCacheWarmApplied",     "folderWatchInitialCountBegin",
    "folderWatchInitialCountEnd", "coldTextPreparationBegin", "coldTextPreparationEnd",
    "coldTextPreparationApplied", "sceneLaunchEnd",        "searchReadinessFlag",
    "qwenPreloadEnd",          "siglipPreloadEnd",
};
// Ties the count to the last enumerator: siglipPreloadEnd has the value 46, and 46 + 1 is 47. A
// new phase also needs its name at the matching index of the table, since the array's size is
// fixed and a missing name would leave a null pointer at its end.
static_assert(static_cast<int>(LaunchPhase::siglipPreloadEnd) + 1 == launchPhaseCount);

} // namespace

bool LaunchTiming::isEnabledBy(const std::optional<QByteArray>& value) { return value == QByteArrayLiteral("1"); }

LaunchTiming& LaunchTiming::shared() {
    // qgetenv() returns an empty array for an unset variable too, so the separate test is what
    // keeps "unset" apart from "set but empty".
    static LaunchTiming timing(
        isEnabledBy(qEnvironmentVariableIsSet(environmentVariable) ? std::optional(qgetenv(environmentVariable))
                                                                   : std::nullopt));
    return timing;
}

LaunchTiming::LaunchTiming(bool isEnabled, std::shared_ptr<Clock> clock)
    : m_isEnabled(isEnabled), m_clock(std::move(clock)) {}

void LaunchTiming::mark(LaunchPhase phase, std::optional<qint64> count) {
    if (!m_isEnabled) return;
    Writer writer;
    Record record{phase, count, {}};
    {
        std::lock_guard lock(m_mutex);
        // A launch marks a few dozen phases: a walk is cheaper than any index.
        if (std::any_of(m_records.cbegin(), m_records.cend(), [phase](const Record& r) { return r.phase == phase; })) return;
        // Read under the lock and after the duplicate check, so the vector's order is also the
        // order of the uptimes and a repeated mark reads no clock.
        record.uptime = m_clock->uptimeNow();
        m_records.push_back(record);
        // Without a writer the record stays beyond m_written, where flushPendingMarks() will find
        // it.
        if (!m_writer) return;
        m_written = m_records.size();
        // Copied so that the call can happen after unlocking; a writer that calls records() would
        // otherwise lock the same non-recursive mutex twice.
        writer = m_writer;
    }
    writer(record);
}

void LaunchTiming::flushPendingMarks(Writer writer) {
    if (!m_isEnabled || !writer) return;
    std::vector<Record> pending;
    {
        std::lock_guard lock(m_mutex);
        m_writer = writer;
        // With three buffered marks and m_written at 0, this copies all three and m_written
        // becomes 3. A second call then finds an empty range and only replaces the writer.
        pending.assign(m_records.begin() + static_cast<std::ptrdiff_t>(m_written), m_records.end());
        m_written = m_records.size();
    }
    for (const Record& record : pending) writer(record);
}

std::vector<LaunchTiming::Record> LaunchTiming::records() const {
    std::lock_guard lock(m_mutex);
    return m_records;
}

QString LaunchTiming::line(const Record& record) {
    // An uptime of 1234567890 ns is printed as uptime_ms=1234.568.
    const double milliseconds = std::chrono::duration<double, std::milli>(record.uptime).count();
    QString text = QStringLiteral("LaunchTiming phase=") + phaseName(record.phase) +
                   QString::asprintf(" uptime_ms=%.3f", milliseconds);
    // Tests presence, not value, so a count of 0 is still printed.
    if (record.count) text += QStringLiteral(" count=") + QString::number(*record.count);
    return text;
}

QString LaunchTiming::phaseName(LaunchPhase phase) {
    return QString::fromLatin1(kPhaseNames.at(static_cast<std::size_t>(phase)));
}

std::optional<LaunchPhase> LaunchTiming::phaseFromName(QStringView name) {
    for (std::size_t i = 0; i < kPhaseNames.size(); ++i) {
        // The index converts straight to a phase, which holds only while the table follows the
        // enum's order.
        if (name == QLatin1StringView(kPhaseNames[i])) return static_cast<LaunchPhase>(i);
    }
    return std::nullopt;
}

} // namespace glimmerdeck
