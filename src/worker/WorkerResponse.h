#pragma once

#include "core/GlimmerdeckError.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace glimmerdeck::worker {

// The reply the worker prints for the app.
struct WorkerResponse {
    struct Result {
        QString id;                            // the request item's id; empty for a batch-wide failure
        std::optional<QString> rawDescription; // present for a described image, possibly empty
        std::optional<QString> error;          // present for an image that failed
    };

    QList<Result> results;
    std::optional<QString> fatalError; // "modelLoad" or "worker" when the batch failed as a whole
};

// Absent optionals are omitted, never written as null.
void to_json(nlohmann::ordered_json& json, const WorkerResponse::Result& result);
void to_json(nlohmann::ordered_json& json, const WorkerResponse& response);

// The reply could not be turned into its line.
class WorkerReplyEncodingError : public GlimmerdeckError {
public:
    using GlimmerdeckError::GlimmerdeckError;
};

// The whole reply line: the reply prefix, Base64 of the compact JSON, a line feed. Throws
// WorkerReplyEncodingError when the JSON cannot be written or the line would exceed the 1 MiB the app
// reads at most, so that the worker answers with a failure the app can still read.
QByteArray encodeWorkerReplyLine(const WorkerResponse& response);

} // namespace glimmerdeck::worker
