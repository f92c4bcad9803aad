#pragma once

#include <QList>
#include <QString>

#include <optional>

// The records the tool handlers fill themselves (the query service fills those of
// ScreenshotToolRecords.h). Dates are ISO 8601 texts in UTC ("…Z").
namespace glimmerdeck::assistant {

// What every screenshot the tools return tells the assistant about viewing it.
inline QString screenshotOpenInstructions() {
    return QStringLiteral("Use the 'screenshot_open' tool to open a screenshot in the Glimmerdeck app.");
}

// The answer of "screenshot_fetch" and the details of a found batch item.
struct EnhancedScreenshotFetchResult {
    QString filename;
    std::optional<QString> description;
    std::optional<QString> ocrText;
    QString createdAt;
    std::optional<QString> appName;
    std::optional<QString> sourceURL;
    QString assetId;
    QString instructions;
    QString alternativeAccess;

    friend bool operator==(const EnhancedScreenshotFetchResult&, const EnhancedScreenshotFetchResult&) = default;
};

// The outcome of one id of a batch fetch; written as its raw text.
enum class ScreenshotBatchFetchStatus { success, notFound };

// "success" or "not_found".
QString rawValue(ScreenshotBatchFetchStatus status);

struct ScreenshotBatchFetchItem {
    QString assetId; // as requested
    ScreenshotBatchFetchStatus status = ScreenshotBatchFetchStatus::notFound;
    std::optional<EnhancedScreenshotFetchResult> screenshot;
    std::optional<QString> message;

    friend bool operator==(const ScreenshotBatchFetchItem&, const ScreenshotBatchFetchItem&) = default;
};

struct ScreenshotBatchFetchResult {
    QList<ScreenshotBatchFetchItem> items; // in request order
    qint64 requestedCount = 0;
    qint64 returnedCount = 0;
    qint64 notFoundCount = 0;

    friend bool operator==(const ScreenshotBatchFetchResult&, const ScreenshotBatchFetchResult&) = default;
};

struct ScreenshotOpenResult {
    bool success = false;
    QString assetId;
    QString message;

    friend bool operator==(const ScreenshotOpenResult&, const ScreenshotOpenResult&) = default;
};

// ScreenshotService::ScreenshotCountResult.
struct ScreenshotCountResult {
    qint64 totalCount = 0;
    std::optional<qint64> folderScreenshotsCount;

    friend bool operator==(const ScreenshotCountResult&, const ScreenshotCountResult&) = default;
};

// ScreenshotService::CopyTextResult.
struct CopyTextResult {
    bool success = false;
    QString assetId;
    QString message;
    qint64 textLength = 0; // user-perceived characters

    friend bool operator==(const CopyTextResult&, const CopyTextResult&) = default;
};

} // namespace glimmerdeck::assistant
