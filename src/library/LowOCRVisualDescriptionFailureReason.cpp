/*
 * Translates failure reasons to and from their stored text, gives them readable labels and sorts
 * them into final and transient ones. LowOCRVisualDescriptionRecord uses the stored text in its
 * JSON and the sorting to decide on retries.
 */
#include "library/LowOCRVisualDescriptionFailureReason.h"

namespace glimmerdeck::library {

// These strings are written into stored records, so changing one makes existing records that hold
// it fail to decode.
QString rawValue(LowOCRVisualDescriptionFailureReason reason) {
    using enum LowOCRVisualDescriptionFailureReason;
    switch (reason) {
    case generationError: return QStringLiteral("generation_error");
    case emptyOutput: return QStringLiteral("empty_output");
    case missingResult: return QStringLiteral("missing_result");
    case genericOnly: return QStringLiteral("generic_only");
    case promptEcho: return QStringLiteral("prompt_echo");
    case formatViolation: return QStringLiteral("format_violation");
    case displayedTextCopy: return QStringLiteral("displayed_text_copy");
    case repetitiveOutput: return QStringLiteral("repetitive_output");
    case garbledOutput: return QStringLiteral("garbled_output");
    case workerFailure: return QStringLiteral("worker_failure");
    }
    return {};
}

std::optional<LowOCRVisualDescriptionFailureReason> lowOCRVisualDescriptionFailureReason(const QString& value) {
    // Searches through rawValue itself, so both directions share one table: "prompt_echo" gives
    // promptEcho, while "Prompt_echo" gives nothing. A new reason must also join the array, or its
    // stored text will not be recognised.
    for (const auto reason : allLowOCRVisualDescriptionFailureReasons)
        if (rawValue(reason) == value) return reason;
    return std::nullopt;
}

QString label(LowOCRVisualDescriptionFailureReason reason) {
    using enum LowOCRVisualDescriptionFailureReason;
    // Wording for people, separate from the stored text; it can change without affecting saved
    // records.
    switch (reason) {
    case generationError: return QStringLiteral("Generation error");
    case emptyOutput: return QStringLiteral("Empty or incomplete output");
    case missingResult: return QStringLiteral("Missing worker result");
    case genericOnly: return QStringLiteral("Generic-only output");
    case promptEcho: return QStringLiteral("Prompt echo");
    case formatViolation: return QStringLiteral("Invalid response format");
    case displayedTextCopy: return QStringLiteral("Displayed-text copy");
    case repetitiveOutput: return QStringLiteral("Repetitive output");
    case garbledOutput: return QStringLiteral("Garbled output");
    case workerFailure: return QStringLiteral("Worker failure");
    }
    return {};
}

bool isFinalFailureReason(LowOCRVisualDescriptionFailureReason reason) {
    using enum LowOCRVisualDescriptionFailureReason;
    // Without a default branch, compilers that check enum switches can point out a newly added
    // reason that has not been sorted yet.
    switch (reason) {
    case genericOnly:
    case promptEcho:
    case formatViolation:
    case displayedTextCopy:
    case repetitiveOutput:
    // A reason in this group makes suppressesRetry true at the first failure; those below need
    // more than two failures.
    case garbledOutput: return true;
    case generationError:
    case emptyOutput:
    case missingResult:
    case workerFailure: return false;
    }
    return false;
}

} // namespace glimmerdeck::library
