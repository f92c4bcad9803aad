#pragma once

#include "descriptions/LowOCRVisualWorkerRequest.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace glimmerdeck::worker {

// The batch as the worker reads it from "request.json".
struct WorkerRequest {
    // The items are the app's own: both programs read and write them alike.
    using Item = descriptions::LowOCRVisualWorkerRequest::Item;

    QString modelPath;
    QString projectorPath;
    QString systemPrompt;
    qint32 maximumOutputTokens = 0;
    qint32 modelInputMaxLongSide = 0;
    float generationTemperature = 0;
    bool enableThinking = false;
    std::optional<qint32> parentProcessID; // absent or null: no watch on the app's process
    QList<Item> items;
};

// Every key but parentProcessID is required; unknown keys are ignored. Throws nlohmann::json::exception.
void from_json(const nlohmann::ordered_json& json, WorkerRequest& request);

} // namespace glimmerdeck::worker
