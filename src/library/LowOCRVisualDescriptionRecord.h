#pragma once

#include "library/LowOCRVisualDescriptionFailureReason.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace glimmerdeck::library {

// A screenshot's visual description as stored in visual_description_cache: either the accepted
// description or the state of its failed attempts. Replaced as a whole on every write.
struct LowOCRVisualDescriptionRecord {
    std::optional<QString> description{};
    QString modelID{};
    // The settings hash, a colon and the content hash of the attempt.
    QString inputHash{};
    std::optional<QDateTime> generatedAt{};
    std::int64_t failureCount = 0;
    std::optional<QDateTime> nextRetryAt{};
    std::optional<LowOCRVisualDescriptionFailureReason> failureReason{};
    // Set while the record's change has not yet reached search.
    std::optional<bool> metadataRefreshPending{};

    static inline const QString currentModelID = QStringLiteral("LFM2.5-VL-450M");

    // Whether the record was made by the current model under the settings whose hash is given: its
    // input hash has exactly two colon-separated pieces and the first is that hash.
    bool matchesCurrentSettings(const QString& settingsHash) const;
    // The record that takes a stored one out of search.
    static LowOCRVisualDescriptionRecord metadataRefreshTombstone(const QString& settingsHash);
    bool isWithdrawn() const;
    // Whether this input (the same settings and input hash) has failed for good: no description, and a
    // final reason or more than two failures.
    bool suppressesRetry(const QString& attemptInputHash, const QString& settingsHash) const;
    // Whether an earlier failure of this input waits for a retry time later than `now`.
    bool defersRetry(const QString& attemptInputHash, const QDateTime& now, const QString& settingsHash) const;

    bool operator==(const LowOCRVisualDescriptionRecord&) const = default;
};

// Keys in declaration order, absent optionals omitted. Decoding accepts any key order, reads null as
// absent, ignores unknown keys and throws on a missing required key, a wrong type or an unknown reason.
void to_json(nlohmann::ordered_json& json, const LowOCRVisualDescriptionRecord& record);
void from_json(const nlohmann::ordered_json& json, LowOCRVisualDescriptionRecord& record);

} // namespace glimmerdeck::library
