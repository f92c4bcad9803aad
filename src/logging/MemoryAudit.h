#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>

namespace glimmerdeck {

// Resident size and physical footprint of the process in bytes; a figure whose query failed is 0.
struct MemorySample {
    std::uint64_t residentSize = 0;
    std::uint64_t physicalFootprint = 0;
};

// Resident size from /proc/self/status (VmRSS); physical footprint from /proc/self/smaps_rollup as
// the proportional share of resident pages plus the proportional share of swapped-out pages
// (Pss + SwapPss), the memory the process is accountable for. Any thread.
MemorySample sampleMemoryFootprint();
MemorySample sampleMemoryFootprint(const QString& statusPath, const QString& smapsRollupPath);

// VmRSS of /proc/<pid>/status text, in bytes.
std::optional<std::uint64_t> parseResidentSize(const QByteArray& statusText);
// Pss + SwapPss of /proc/<pid>/smaps_rollup text, in bytes (SwapPss counts 0 when absent).
std::optional<std::uint64_t> parsePhysicalFootprint(const QByteArray& smapsRollupText);

// The services whose state a memory audit line reports. They live above the logging folder, which
// reaches them through this interface; the app supplies the implementation.
class MemoryAuditServices {
public:
    enum class SigLIP2Residency { unloaded, textResident, imageResident, textAndImageResident };
    struct SemanticSearchDiagnostics {
        bool isModelLoaded = false;
        int registeredAssetCount = 0;
        int queryCacheCount = 0;
    };

    virtual ~MemoryAuditServices() = default;
    // Each answers on the service's own executor and changes nothing.
    virtual QCoro::Task<int> imageCacheEntryCount() = 0;
    virtual QCoro::Task<SemanticSearchDiagnostics> semanticSearchDiagnostics() = 0;
    virtual QCoro::Task<SigLIP2Residency> siglip2Residency() = 0;
};

struct MemoryAuditServicesState {
    int imageCacheEntryCount = 0;
    MemoryAuditServices::SemanticSearchDiagnostics semanticSearch;
    MemoryAuditServices::SigLIP2Residency siglip2Residency = MemoryAuditServices::SigLIP2Residency::unloaded;
};

// The image cache's fixed capacity, printed as the second imageCache figure.
inline constexpr int kMemoryAuditImageCacheCapacity = 10;

// "MemoryAudit[<label>]: rss=<MB>MB physical=<MB>MB" (MB = bytes / 1,048,576, one decimal).
QString memoryAuditLine(const QString& label, const MemorySample& sample);
// The same followed by the cache fill and which models are loaded.
QString memoryAuditLine(const QString& label, const MemorySample& sample, const MemoryAuditServicesState& state);

namespace AppLogger {

// Logs the memory line at debug level in searchIndexing (so only in runs with debug logging on).
void logMemoryAudit(const QString& label);
// Samples first, then asks the three services and logs the longer line.
QCoro::Task<> logMemoryAuditWithServices(QString label, MemoryAuditServices& services);

} // namespace AppLogger
} // namespace glimmerdeck
