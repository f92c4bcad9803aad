#include "assistant/InternetDateTime.h"
#include "assistant/ScreenshotService.h"
#include "assistant/SourceKindName.h"
#include "assistant/TextMatchEvaluation.h"

namespace glimmerdeck::assistant {

namespace {

// Explains a hit by any word of the query; its recognised text counts whether or not it is returned.
void attachMatchDetails(ScreenshotServiceSearchResult& result, const QString& query, const ScreenshotSearchResult& hit) {
    std::optional<TextMatch> match =
        evaluateTextMatch(query, QStringLiteral("any_term"), result.filename, hit.ocrText, hit.description);
    if (!match) return;
    result.matchSource = std::move(match->matchInfo.source);
    result.matchSnippet = std::move(match->matchInfo.snippet);
    result.matchedTerms = std::move(match->matchInfo.terms);
}

} // namespace

QCoro::Task<ScreenshotService::SearchResult> ScreenshotService::makeSearchResults(ScreenshotSearchResult hit,
                                                                                  std::optional<QString> textMatchQuery,
                                                                                  QString instructions,
                                                                                  bool includeOCR) const {
    SearchResult result;
    result.filename = displayName(hit.asset);
    if (textMatchQuery) attachMatchDetails(result, *textMatchQuery, hit);
    result.description = hit.description ? std::optional<QString>(hit.description->trimmed()) : std::nullopt;
    result.ocrText = includeOCR ? hit.ocrText : std::nullopt;
    result.score = hit.score;
    if (hit.createdAt) {
        result.createdAt = *hit.createdAt;
    } else {
        const QList<library::ScreenshotSource> sources{hit.asset};
        const CaptureDateMap dates = co_await verifyCaptureDates(sources);
        result.createdAt = internetDateTime(verifiedCaptureDate(hit.asset, dates));
    }
    result.appName = hit.appName;
    result.assetId = hit.asset.id();
    result.instructions = instructions;
    result.sourceKind = sourceKindName(hit.asset);
    co_return result;
}

} // namespace glimmerdeck::assistant
