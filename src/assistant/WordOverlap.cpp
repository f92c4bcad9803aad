/*
 * Works out which topic tokens occur in each candidate's own texts. The entry coroutine removes
 * repeated tokens, shares one list among all child tasks and gathers their results. Each child
 * reads its candidate's texts from the metadata provider and hands them to the pure matching
 * function, which needs no provider and can be used alone.
 */
#include "assistant/WordOverlap.h"

#include "assistant/LowerCasedText.h"
#include "assistant/OrderedChildTasks.h"
#include "assistant/WholeWordRange.h"
#include "assistant/ScreenshotMetadataProviding.h"
#include "library/CharacterCount.h"

#include <memory>

namespace glimmerdeck::assistant {

namespace {

QString matchableText(QStringView text) {
    return lowerCased(text).normalized(QString::NormalizationForm_C);
}

// One candidate's overlap: its recognised text and cached info read together, then its capture context.
QCoro::Task<OverlapCandidate> overlapOf(ScreenshotMetadataProviding* metadata, RetrievalCandidate candidate,
                                        std::shared_ptr<const QStringList> distinctTokens) {
    const QString assetId = candidate.asset.id();
    // Both reads are started before either is awaited, so they can overlap; the capture context is
    // requested only after both have finished.
    auto ocrRead = metadata->ocrText(assetId);
    auto infoRead = metadata->cachedInfo(assetId);
    const std::optional<QString> ocrText = co_await std::move(ocrRead);
    const std::optional<library::ScreenshotInfo> info = co_await std::move(infoRead);
    const std::optional<sources::ScreenshotContext> context = co_await metadata->captureContext(assetId);
    const QString description = info ? info->visualDescription.value_or(QString()) : QString();
    const QString appName = context ? context->appName.value_or(QString()) : QString();
    WordOverlap overlap = findWordOverlap(*distinctTokens, description, appName, ocrText.value_or(QString()));
    co_return OverlapCandidate{std::move(candidate), std::move(overlap.overlapTokens),
                               std::move(overlap.prominentOverlapTokens)};
}

} // namespace

WordOverlap findWordOverlap(const QStringList& distinctTokens, QStringView visualDescription, QStringView appName,
                            QStringView ocrText) {
    WordOverlap overlap;
    if (distinctTokens.isEmpty()) return overlap;
    // The space keeps the last word of the description apart from the app name: "note" and "Mail"
    // give "note mail", whereas "notemail" would hide both words from a whole-word search.
    const QString prominent = matchableText(visualDescription.toString() + u' ' + appName.toString());
    // Cutting before lower-casing and normalising keeps that work bounded too, not just the
    // search.
    const QString body = matchableText(library::leadingCharacters(ocrText, overlapBodyCharacterLimit));
    QStringList further;
    for (const QString& token : distinctTokens) {
        if (rangeOfWholeWord(token, prominent)) {
            overlap.prominentOverlapTokens.append(token);
        } else if (rangeOfWholeWord(token, body)) {
            further.append(token);
        }
    }
    overlap.overlapTokens = overlap.prominentOverlapTokens + further;
    return overlap;
}

QCoro::Task<QList<OverlapCandidate>> computeOverlapCandidates(ScreenshotMetadataProviding& metadata,
                                                             QList<RetrievalCandidate> candidates,
                                                             QStringList tokens) {
    QList<OverlapCandidate> overlaps;
    if (candidates.isEmpty() || tokens.isEmpty()) co_return overlaps;
    // Meets the matching function's demand for tokens without repeats; a repeated token would
    // otherwise be listed twice in the overlap.
    tokens.removeDuplicates();
    const auto distinctTokens = std::make_shared<const QStringList>(std::move(tokens));
    // One child per candidate, put back in candidate order whatever order their reads finish in.
    auto gathering = gatherInOrder<OverlapCandidate>(
        candidates.size(), [&](qsizetype i) { return overlapOf(&metadata, candidates[i], distinctTokens); });
    overlaps = co_await std::move(gathering);
    co_return overlaps;
}

} // namespace glimmerdeck::assistant
