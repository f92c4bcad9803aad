/*
 * Reads the process's memory figures from /proc and turns them into one log line. Each file is
 * read whole and searched for its fields, and the sample is formatted either alone or with cache
 * counts and model state fetched from the services. A figure that cannot be read becomes 0 instead
 * of an error, so an audit still yields a line.
 */
#include "logging/MemoryAudit.h"

#include "logging/AppLogger.h"

#include <QFile>
#include <QList>

namespace glimmerdeck {

namespace {

// The value in kB of a "<key>:   <n> kB" line, in bytes.
std::optional<std::uint64_t> kilobyteField(const QByteArray& text, const QByteArray& key) {
    for (const QByteArray& line : text.split('\n')) {
        // The colon must follow the key directly, so that "Pss" does not match a "Pss_Anon:" line.
        // The size test comes first to keep the index in range.
        if (!line.startsWith(key) || line.size() <= key.size() || line[key.size()] != ':') continue;
        const QList<QByteArray> parts = line.mid(key.size() + 1).simplified().split(' ');
        // simplified() turns tabs and runs of spaces into single spaces, so "VmRSS:   123456 kB"
        // splits into 123456 and kB and gives 126,418,944 bytes. A matching line in another shape
        // ends the search with nullopt.
        if (parts.size() != 2 || parts[1] != "kB") return std::nullopt;
        bool ok = false;
        const qulonglong kilobytes = parts[0].toULongLong(&ok);
        if (!ok) return std::nullopt;
        return static_cast<std::uint64_t>(kilobytes) * 1024u;
    }
    return std::nullopt;
}

QByteArray readProcFile(const QString& path) {
    QFile file(path);
    // Files in /proc report size 0, so read until the end rather than by size.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return {};
    return file.readAll();
}

QString megabytes(std::uint64_t bytes) {
    // For example, 126,418,944 bytes is 120.5625 MB and prints as 120.6.
    return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 1);
}

QLatin1String flag(bool value) { return value ? QLatin1String("true") : QLatin1String("false"); }

} // namespace

std::optional<std::uint64_t> parseResidentSize(const QByteArray& statusText) {
    return kilobyteField(statusText, "VmRSS");
}

std::optional<std::uint64_t> parsePhysicalFootprint(const QByteArray& smapsRollupText) {
    const auto pss = kilobyteField(smapsRollupText, "Pss");
    // Pss is required, since the swap share alone would pass for a far too small footprint.
    if (!pss) return std::nullopt;
    return *pss + kilobyteField(smapsRollupText, "SwapPss").value_or(0);
}

MemorySample sampleMemoryFootprint(const QString& statusPath, const QString& smapsRollupPath) {
    MemorySample sample;
    sample.residentSize = parseResidentSize(readProcFile(statusPath)).value_or(0);
    sample.physicalFootprint = parsePhysicalFootprint(readProcFile(smapsRollupPath)).value_or(0);
    return sample;
}

MemorySample sampleMemoryFootprint() {
    return sampleMemoryFootprint(QStringLiteral("/proc/self/status"), QStringLiteral("/proc/self/smaps_rollup"));
}

QString memoryAuditLine(const QString& label, const MemorySample& sample) {
    return QStringLiteral("MemoryAudit[") + label + QStringLiteral("]: rss=") + megabytes(sample.residentSize) +
           QStringLiteral("MB physical=") + megabytes(sample.physicalFootprint) + QStringLiteral("MB");
}

QString memoryAuditLine(const QString& label, const MemorySample& sample, const MemoryAuditServicesState& state) {
    using Residency = MemoryAuditServices::SigLIP2Residency;
    // textAndImageResident counts for both flags, so the line can show either model, both or
    // neither.
    const bool textLoaded =
        state.siglip2Residency == Residency::textResident || state.siglip2Residency == Residency::textAndImageResident;
    const bool imageLoaded =
        state.siglip2Residency == Residency::imageResident || state.siglip2Residency == Residency::textAndImageResident;
    return memoryAuditLine(label, sample) + QStringLiteral(" imageCache=") +
           QString::number(state.imageCacheEntryCount) + QLatin1Char('/') +
           QString::number(kMemoryAuditImageCacheCapacity) + QStringLiteral(" semanticAssets=") +
           QString::number(state.semanticSearch.registeredAssetCount) + QStringLiteral(" semanticQueryCache=") +
           QString::number(state.semanticSearch.queryCacheCount) + QStringLiteral(" qwenLoaded=") +
           flag(state.semanticSearch.isModelLoaded) + QStringLiteral(" siglip2TextLoaded=") + flag(textLoaded) +
           QStringLiteral(" siglip2ImageLoaded=") + flag(imageLoaded);
}

namespace AppLogger {

void logMemoryAudit(const QString& label) {
    log(LogLevel::debug, memoryAuditLine(label, sampleMemoryFootprint()), Category::searchIndexing, true);
}

QCoro::Task<> logMemoryAuditWithServices(QString label, MemoryAuditServices& services) {
    // Sampled before the first co_await, so the figures describe the moment of the call, not a
    // time after the services have answered. The services object is used by reference across the
    // awaits and must outlive the task; label is a copy for the same reason.
    const MemorySample sample = sampleMemoryFootprint();
    MemoryAuditServicesState state;
    state.imageCacheEntryCount = co_await services.imageCacheEntryCount();
    state.semanticSearch = co_await services.semanticSearchDiagnostics();
    state.siglip2Residency = co_await services.siglip2Residency();
    log(LogLevel::debug, memoryAuditLine(label, sample, state), Category::searchIndexing, true);
}

} // namespace AppLogger
} // namespace glimmerdeck
