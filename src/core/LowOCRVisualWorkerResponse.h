#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace glimmerdeck {

// The batch's reply that the worker prints as its reply line and the app reads from it.
struct LowOCRVisualWorkerResponse {
    struct Result {
        QString id;                            // the request item's id; empty for a batch-wide failure
        std::optional<QString> rawDescription; // present for a described image, possibly empty
        std::optional<QString> error;          // present for an image that failed

        friend bool operator==(const Result&, const Result&) = default;
    };

    QList<Result> results;
    std::optional<QString> fatalError; // "modelLoad" or "worker" when the batch failed as a whole

    friend bool operator==(const LowOCRVisualWorkerResponse&, const LowOCRVisualWorkerResponse&) = default;
};

// Absent optionals are omitted, never written as null.
void to_json(nlohmann::ordered_json& json, const LowOCRVisualWorkerResponse::Result& result);
void to_json(nlohmann::ordered_json& json, const LowOCRVisualWorkerResponse& response);
// results and id are required; null reads as an absent optional; unknown keys are ignored.
// Throws nlohmann::json::exception.
void from_json(const nlohmann::ordered_json& json, LowOCRVisualWorkerResponse::Result& result);
void from_json(const nlohmann::ordered_json& json, LowOCRVisualWorkerResponse& response);

} // namespace glimmerdeck
