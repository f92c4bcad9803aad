// Screenshots related to a known one, and those captured just before and after it.
#include "assistant/CharacterPreview.h"
#include "assistant/InternetDateTime.h"
#include "assistant/OrderedChildTasks.h"
#include "assistant/ScreenshotError.h"
#include "assistant/ScreenshotService.h"

#include <algorithm>

namespace glimmerdeck::assistant {

namespace {

const QString relatedSuggestion = QStringLiteral(
    "Use `screenshot_fetch` for details or `screenshot_open` to inspect any related screenshot.");
const QString contextWindowSuggestion =
    QStringLiteral("These screenshots are nearest in capture time. Use `screenshots_related` when visual or "
                   "semantic similarity matters more than chronology.");

// Where a screenshot stands in capture order: its date in milliseconds since 1970 (if known) and its id.
struct CaptureOrderKey {
    std::optional<qint64> date;
    QString id;
};

// The id is looked up before it is moved into the key, so both return paths can give it away.
// Milliseconds since the epoch compare the same whatever time zone each QDateTime carries.
CaptureOrderKey captureOrderKey(const library::ScreenshotSource& source, const CaptureDateMap& dates) {
    QString id = source.id();
    const auto date = dates.constFind(id);
    if (date == dates.cend()) return {std::nullopt, std::move(id)};
    return {date->toMSecsSinceEpoch(), std::move(id)};
}

// Earlier capture first; equal dates, or a date missing on either side, by asset id.
bool earlier(const CaptureOrderKey& a, const CaptureOrderKey& b) {
    if (a.date && b.date && *a.date != *b.date) return *a.date < *b.date;
    return a.id < b.id;
}

} // namespace

// Builds both keys afresh for one comparison. contextWindow sorts prepared keys instead, so that
// each id and date is looked up once per source and not once per comparison.
bool ScreenshotService::capturedEarlier(const library::ScreenshotSource& a, const library::ScreenshotSource& b,
                                        const CaptureDateMap& dates) {
    return earlier(captureOrderKey(a, dates), captureOrderKey(b, dates));
}

QCoro::Task<RelatedScreenshotsResult> ScreenshotService::relatedScreenshots(QString assetId, QString mode, int limit,
                                                                            bool includeOCR) const {
    // The source is resolved first because the related lookup needs the source itself as well as
    // its id, and an unknown id ends here with notFound.
    const std::optional<library::ScreenshotSource> source = co_await resolveSource(assetId);
    if (!source) throw ScreenshotError::notFound();
    const ScreenshotRelatedProviding::Matches matches =
        co_await m_dependencies.related->relatedScreenshots(assetId, *source, mode.toLower(), limit);
    // The matches are only ids; the library turns them into loaded sources, and the rest of the
    // method works from what it gives back.
    const QList<library::ScreenshotSource> related = co_await m_dependencies.library->sources(matches.assetIds);

    // Every screenshot of the answer is returned, so every one needs its date.
    QList<library::ScreenshotSource> returned{*source};
    returned.append(related);
    const CaptureDateMap dates = co_await verifyCaptureDates(returned);

    // Both tasks are created before either is awaited. QCoro starts a task when it is called, so
    // the reads for the source and for the related screenshots can overlap. The dates were
    // verified above, so a missing one throws before these reads begin.
    auto sourceReference = makeReference(*source, includeOCR, dates);
    auto relatedReferences = makeReferences(related, includeOCR, dates);
    RelatedScreenshotsResult result;
    result.source = co_await std::move(sourceReference);
    result.related = co_await std::move(relatedReferences);
    // Counts the references returned, without the source itself, and not the ids the provider
    // matched.
    result.totalFound = int(result.related.size());
    // The mode the provider reports having used, which need not be spelled like the `mode`
    // argument.
    result.mode = matches.mode;
    result.suggestion = relatedSuggestion;
    co_return result;
}

QCoro::Task<ScreenshotContextWindowResult> ScreenshotService::contextWindow(QString assetId, int before, int after,
                                                                            bool includeOCR) const {
    const QList<library::ScreenshotSource> loaded = co_await m_dependencies.library->allSources();
    // Only the window is returned: undated screenshots elsewhere in the library are left out of the
    // order instead of failing every call.
    const CaptureDateMap dates = co_await knownCaptureDates(loaded);

    // One dated screenshot in capture order. It holds a position in `loaded` instead of a copy of
    // the source, so sorting moves only small records.
    struct Entry {
        CaptureOrderKey key;
        qsizetype index; // in `loaded`
    };
    std::vector<Entry> ordered;
    ordered.reserve(std::size_t(loaded.size()));
    bool targetLoaded = false;
    for (qsizetype i = 0; i < loaded.size(); ++i) {
        CaptureOrderKey key = captureOrderKey(loaded[i], dates);
        // Noted before the date check, so that a loaded target without a date can be told apart
        // from an id that is not loaded at all.
        if (key.id == assetId) targetLoaded = true;
        // Undated keys must stay out of the sort. `earlier` falls back to ids for them, which can
        // form a cycle: with a dated 2, b undated and c dated 1, a precedes b, b precedes c, yet c
        // precedes a. std::sort needs a consistent order.
        if (key.date) ordered.push_back({std::move(key), i});
    }
    std::sort(ordered.begin(), ordered.end(), [](const Entry& a, const Entry& b) { return earlier(a.key, b.key); });

    const auto target = std::find_if(ordered.cbegin(), ordered.cend(), [&](const Entry& e) { return e.key.id == assetId; });
    // A target missing from the order is either loaded but undated or not loaded, and each case
    // has its own error.
    if (target == ordered.cend()) {
        if (targetLoaded) throw ScreenshotError::captureDateUnavailable();
        throw ScreenshotError::notFound();
    }
    const qsizetype index = target - ordered.cbegin();
    // Copies the half-open range [from, to) of the capture order, earliest first. An empty range
    // gives an empty list.
    const auto sourcesIn = [&](qsizetype from, qsizetype to) {
        QList<library::ScreenshotSource> window;
        for (qsizetype i = from; i < to; ++i) window.append(loaded[ordered[std::size_t(i)].index]);
        return window;
    };
    const qsizetype count = qsizetype(ordered.size());
    // Both ranges leave out the target and are clamped to the ends of the order. With 7 entries,
    // index 5, before 2 and after 3, the earlier range is [3, 5) and the later one is [6, 7), so
    // two screenshots come before and one after.
    const QList<library::ScreenshotSource> earlierOnes = sourcesIn(std::max<qsizetype>(0, index - before), index);
    const QList<library::ScreenshotSource> laterOnes =
        sourcesIn(index + 1, std::min<qsizetype>(count, index + 1 + qsizetype(after)));

    auto targetReference = makeReference(loaded[target->index], includeOCR, dates);
    auto beforeReferences = makeReferences(earlierOnes, includeOCR, dates);
    auto afterReferences = makeReferences(laterOnes, includeOCR, dates);
    ScreenshotContextWindowResult result;
    result.target = co_await std::move(targetReference);
    result.before = co_await std::move(beforeReferences);
    result.after = co_await std::move(afterReferences);
    result.totalFound = int(result.before.size() + result.after.size());
    result.suggestion = contextWindowSuggestion;
    co_return result;
}

// The arguments are taken by value because the coroutine can suspend, and a reference could then
// outlive what the caller passed.
QCoro::Task<ScreenshotReference> ScreenshotService::makeReference(library::ScreenshotSource source, bool includeOCR,
                                                                  CaptureDateMap dates) const {
    const QString assetId = source.id();
    // Both reads are started here and awaited further down, so they can progress while the OCR
    // text is being fetched.
    auto infoRead = m_dependencies.metadata->cachedInfo(assetId);
    auto contextRead = m_dependencies.metadata->captureContext(assetId);
    std::optional<QString> ocrText;
    if (includeOCR) {
        ocrText = co_await m_dependencies.metadata->ocrText(assetId);
        // Empty text counts as no text, so the reference carries no preview instead of a blank
        // one.
        if (ocrText && ocrText->isEmpty()) ocrText.reset();
    }
    const std::optional<library::ScreenshotInfo> info = co_await std::move(infoRead);
    std::optional<QString> summary;
    if (info && info->visualDescription) summary = info->visualDescription->trimmed();
    // The context is awaited before a missing date fails the reference, so no read outlives it.
    const std::optional<sources::ScreenshotContext> context = co_await std::move(contextRead);
    // Throws captureDateUnavailable when `dates` lacks this id. relatedScreenshots verifies its
    // dates beforehand, and contextWindow passes only sources that have one.
    const QDateTime captured = verifiedCaptureDate(source, dates);

    ScreenshotReference reference;
    reference.assetId = assetId;
    reference.filename = displayName(source);
    reference.sourceKind = source.photosAsset() ? QStringLiteral("photos") : QStringLiteral("folder");
    reference.createdAt = internetDateTime(captured);
    if (context) {
        reference.appName = context->appName;
        reference.sourceURL = context->url;
    }
    reference.summary = std::move(summary);
    if (ocrText) reference.ocrPreview = ocrPreview(*ocrText);
    co_return reference;
}

QCoro::Task<QList<ScreenshotReference>> ScreenshotService::makeReferences(QList<library::ScreenshotSource> sources,
                                                                          bool includeOCR, CaptureDateMap dates) const {
    // The lambda borrows `sources` and `dates` by reference. They live in this coroutine's frame,
    // so the gathering has to be awaited before the method ends. The references come back in the
    // order of `sources`.
    auto gathering = gatherInOrder<ScreenshotReference>(
        sources.size(), [&](qsizetype i) { return makeReference(sources[i], includeOCR, dates); });
    co_return co_await std::move(gathering);
}

} // namespace glimmerdeck::assistant
