/*
 * Holds the retry rules of a stored visual description and its JSON form. The rules first check
 * that the record belongs to the current model, settings and input, so a change to any of these
 * makes old failures stop counting. Decoding is strict and replaces the target only when the whole
 * record has been read.
 */
#include "library/LowOCRVisualDescriptionRecord.h"

#include "core/RecordJSON.h"

#include <QStringList>

namespace glimmerdeck::library {

namespace {

// The value under `key`, or null when the key is missing.
const nlohmann::ordered_json& optionalValue(const nlohmann::ordered_json& json, const char* key) {
    // Static because a reference to it is returned and must outlive the call.
    static const nlohmann::ordered_json null;
    const auto it = json.find(key);
    return it == json.end() ? null : *it;
}

std::int64_t decodeCount(const nlohmann::ordered_json& value) {
    // A floating-point number such as 2.0 is refused as well, not rounded.
    if (!value.is_number_integer()) throw nlohmann::json::type_error::create(302, "count is not an integer", &value);
    // Larger unsigned values would not fit the signed result and could come out negative.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        throw nlohmann::json::type_error::create(302, "count is out of range", &value);
    return value.get<std::int64_t>();
}

} // namespace

bool LowOCRVisualDescriptionRecord::matchesCurrentSettings(const QString& settingsHash) const {
    if (modelID != currentModelID) return false;
    const QStringList pieces = inputHash.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    // For the hash "abc", "abc:def" matches, while "abc" (one piece) and "abc:d:e" (three) do not.
    // A settings hash that itself contained a colon could never match.
    return pieces.size() == 2 && pieces[0] == settingsHash;
}

LowOCRVisualDescriptionRecord LowOCRVisualDescriptionRecord::metadataRefreshTombstone(const QString& settingsHash) {
    LowOCRVisualDescriptionRecord record;
    record.modelID = currentModelID;
    // Keeps the two-piece form, so the tombstone still matches the current settings. With no
    // description and no reason, and the pending flag set, isWithdrawn holds for it.
    record.inputHash = settingsHash + QStringLiteral(":metadata-refresh-tombstone");
    record.metadataRefreshPending = true;
    return record;
}

bool LowOCRVisualDescriptionRecord::isWithdrawn() const {
    // Comparing the optional with true makes an unset flag count as false.
    return metadataRefreshPending == true && !description && !failureReason;
}

bool LowOCRVisualDescriptionRecord::suppressesRetry(const QString& attemptInputHash, const QString& settingsHash) const {
    if (!matchesCurrentSettings(settingsHash) || inputHash != attemptInputHash) return false;
    // An empty description counts as none, so its failures can still suppress a retry.
    if (description && !description->isEmpty()) return false;
    // A promptEcho suppresses with a failureCount of 1; a generationError does not at 2 but does
    // at 3.
    return (failureReason && isFinalFailureReason(*failureReason)) || failureCount > 2;
}

bool LowOCRVisualDescriptionRecord::defersRetry(const QString& attemptInputHash, const QDateTime& now,
                                                const QString& settingsHash) const {
    if (!matchesCurrentSettings(settingsHash) || inputHash != attemptInputHash) return false;
    // The comparison is strict: once `now` reaches the retry time, the attempt is no longer
    // deferred.
    return nextRetryAt && *nextRetryAt > now;
}

void to_json(nlohmann::ordered_json& json, const LowOCRVisualDescriptionRecord& record) {
    // Starts from a new object so nothing the caller's value held remains; the ordered type then
    // keeps the keys in the order they are added.
    json = nlohmann::ordered_json::object();
    if (record.description) json["description"] = RecordJSON::encodeText(*record.description);
    json["modelID"] = RecordJSON::encodeText(record.modelID);
    json["inputHash"] = RecordJSON::encodeText(record.inputHash);
    if (record.generatedAt) json["generatedAt"] = RecordJSON::encodeDate(*record.generatedAt);
    json["failureCount"] = record.failureCount;
    if (record.nextRetryAt) json["nextRetryAt"] = RecordJSON::encodeDate(*record.nextRetryAt);
    if (record.failureReason) json["failureReason"] = RecordJSON::encodeText(rawValue(*record.failureReason));
    if (record.metadataRefreshPending) json["metadataRefreshPending"] = *record.metadataRefreshPending;
}

void from_json(const nlohmann::ordered_json& json, LowOCRVisualDescriptionRecord& record) {
    if (!json.is_object()) throw nlohmann::json::type_error::create(302, "record is not an object", &json);
    // Filled separately, so an exception part-way leaves the caller's record unchanged.
    LowOCRVisualDescriptionRecord decoded;
    if (const auto& value = optionalValue(json, "description"); !value.is_null())
        decoded.description = RecordJSON::decodeText(value);
    // at() throws on a missing key, which is what makes this field required, unlike those read
    // through optionalValue.
    decoded.modelID = RecordJSON::decodeText(json.at("modelID"));
    decoded.inputHash = RecordJSON::decodeText(json.at("inputHash"));
    if (const auto& value = optionalValue(json, "generatedAt"); !value.is_null())
        decoded.generatedAt = RecordJSON::decodeDate(value);
    decoded.failureCount = decodeCount(json.at("failureCount"));
    if (const auto& value = optionalValue(json, "nextRetryAt"); !value.is_null())
        decoded.nextRetryAt = RecordJSON::decodeDate(value);
    if (const auto& value = optionalValue(json, "failureReason"); !value.is_null()) {
        decoded.failureReason = lowOCRVisualDescriptionFailureReason(RecordJSON::decodeText(value));
        // An unknown reason is refused rather than read as absent, since dropping it could turn a
        // final failure into one that may be retried.
        if (!decoded.failureReason)
            throw nlohmann::json::type_error::create(302, "failureReason is not a known reason", &value);
    }
    if (const auto& value = optionalValue(json, "metadataRefreshPending"); !value.is_null()) {
        if (!value.is_boolean()) throw nlohmann::json::type_error::create(302, "metadataRefreshPending is not a boolean", &value);
        decoded.metadataRefreshPending = value.get<bool>();
    }
    record = std::move(decoded);
}

} // namespace glimmerdeck::library
