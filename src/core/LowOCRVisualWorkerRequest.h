#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace glimmerdeck {

// The batch that the app hands to the visual-description worker as "request.json": the app writes
// it, the worker reads it.
struct LowOCRVisualWorkerRequest {
    struct Item {
        QString id;       // the screenshot's asset id, passed back unchanged
        QString jpegPath; // absolute path of the item's JPEG file
        QString prompt;   // the user prompt sent with this image

        friend bool operator==(const Item&, const Item&) = default;
    };

    QString modelPath;
    QString projectorPath;
    QString systemPrompt;
    qint32 maximumOutputTokens = 0;
    qint32 modelInputMaxLongSide = 0;
    float generationTemperature = 0;
    bool enableThinking = false;
    // The app's own process id, which the app always gives; absent, the worker runs without watching it.
    std::optional<qint32> parentProcessID;
    QList<Item> items; // in processing order

    friend bool operator==(const LowOCRVisualWorkerRequest&, const LowOCRVisualWorkerRequest&) = default;
};

// Keys in declaration order, parentProcessID left out when absent. Throws nlohmann::json::out_of_range
// for a temperature that is not finite.
void to_json(nlohmann::ordered_json& json, const LowOCRVisualWorkerRequest::Item& item);
void to_json(nlohmann::ordered_json& json, const LowOCRVisualWorkerRequest& request);
// Every key but parentProcessID is required (absent or null, it reads as absent); unknown keys are
// ignored. Throws nlohmann::json::exception.
void from_json(const nlohmann::ordered_json& json, LowOCRVisualWorkerRequest::Item& item);
void from_json(const nlohmann::ordered_json& json, LowOCRVisualWorkerRequest& request);

} // namespace glimmerdeck
