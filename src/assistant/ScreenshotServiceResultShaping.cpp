#include "assistant/InternetDateTime.h"
#include "assistant/ScreenshotService.h"
#include "assistant/SourceKindName.h"
#include "assistant/TextMatchEvaluation.h"

namespace glimmerdeck::assistant {

QCoro::Task<ScreenshotService::SearchResult> ScreenshotService::makeSearchResults(ScreenshotSearchResult hit,
                                                                                  std::optional<QString> textMatchQuery,
                                                                                  QString instructions,
                                                                                  bool includeOCR) const {
    SearchResult result;
    result.filename = displayName(hit.asset);
    if (textMatchQuery) {
        // Explains the hit by any query word; the recognised text counts whether or not it is returned.
        if (auto match = evaluateTextMatch(*textMatchQuery, u"any_term", result.filename, hit.ocrText, hit.description)) {
            result.matchSource = std::move(match->matchInfo.source);
            result.matchSnippet = std::move(match->matchInfo.snippet);
            result.matchedTerms = std::move(match->matchInfo.terms);
        }
    }
    result.description = hit.description ? std::optional<QString>(hit.description->trimmed()) : std::nullopt;
    result.ocrText = includeOCR ? std::move(hit.ocrText) : std::nullopt;
    result.score = hit.score;
    if (hit.createdAt) {
        result.createdAt = *hit.createdAt;
    } else {
        const CaptureDateMap dates = co_await verifyCaptureDates({hit.asset});
        result.createdAt = internetDateTime(verifiedCaptureDate(hit.asset, dates));
    }
    result.appName = std::move(hit.appName);
    result.assetId = hit.asset.id();
    result.instructions = std::move(instructions);
    result.sourceKind = sourceKindName(hit.asset);
    co_return result;
}

} // namespace glimmerdeck::assistant
