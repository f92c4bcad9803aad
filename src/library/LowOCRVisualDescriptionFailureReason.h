#pragma once

#include <QString>

#include <array>
#include <optional>

namespace glimmerdeck::library {

// Why the last attempt to describe a screenshot failed. The order is fixed: batch summaries number
// the reasons by it. Stored records hold the raw value.
enum class LowOCRVisualDescriptionFailureReason {
    generationError,
    emptyOutput,
    missingResult,
    genericOnly,
    promptEcho,
    formatViolation,
    displayedTextCopy,
    repetitiveOutput,
    garbledOutput,
    workerFailure,
};

inline constexpr std::array allLowOCRVisualDescriptionFailureReasons{
    LowOCRVisualDescriptionFailureReason::generationError,   LowOCRVisualDescriptionFailureReason::emptyOutput,
    LowOCRVisualDescriptionFailureReason::missingResult,     LowOCRVisualDescriptionFailureReason::genericOnly,
    LowOCRVisualDescriptionFailureReason::promptEcho,        LowOCRVisualDescriptionFailureReason::formatViolation,
    LowOCRVisualDescriptionFailureReason::displayedTextCopy, LowOCRVisualDescriptionFailureReason::repetitiveOutput,
    LowOCRVisualDescriptionFailureReason::garbledOutput,     LowOCRVisualDescriptionFailureReason::workerFailure,
};

QString rawValue(LowOCRVisualDescriptionFailureReason reason);
// Only an exact (case-sensitive) raw value names a reason.
std::optional<LowOCRVisualDescriptionFailureReason> lowOCRVisualDescriptionFailureReason(const QString& rawValue);
QString label(LowOCRVisualDescriptionFailureReason reason);
// The content rejections, final at once: genericOnly, promptEcho, formatViolation, displayedTextCopy,
// repetitiveOutput and garbledOutput. The others are transient and may be retried.
bool isFinalFailureReason(LowOCRVisualDescriptionFailureReason reason);

} // namespace glimmerdeck::library
