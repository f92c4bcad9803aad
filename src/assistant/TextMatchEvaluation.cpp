#include "assistant/TextMatchEvaluation.h"

#include "assistant/MatchSnippet.h"
#include "assistant/WholeWordRange.h"
#include "search/SearchStopWords.h"
#include "search/SearchTokenizer.h"

#include <QSet>

namespace glimmerdeck::assistant {

namespace {

constexpr qsizetype snippetLength = 220;
constexpr int tierFactor = 100;
constexpr double weightFactor = 10;
constexpr double coverageFactor = 25;

struct MatchSource {
    const char16_t* name;
    double weight;
    QStringView text;
};

enum class MatchMode { phrase, anyTerm, allTerms };

MatchMode matchModeOf(QStringView matchMode) {
    const QString lowered = matchMode.toString().toLower();
    if (lowered == u"phrase") return MatchMode::phrase;
    if (lowered == u"any_term") return MatchMode::anyTerm;
    return MatchMode::allTerms;
}

} // namespace

QString normalizedMatchText(QStringView text) {
    const QString lowered = text.toString().toLower().normalized(QString::NormalizationForm_C);
    QString joined;
    joined.reserve(lowered.size());
    qsizetype position = 0;
    while (position < lowered.size()) {
        // Every white-space code point lies in the basic plane; a mark after one belongs to its character.
        if (!lowered[position].isSpace()) {
            joined.append(lowered[position++]);
            continue;
        }
        while (position < lowered.size() && lowered[position].isSpace()) {
            ++position;
            while (position < lowered.size() && lowered[position].isMark()) ++position;
        }
        if (!joined.isEmpty() && position < lowered.size()) joined.append(u' ');
    }
    return joined;
}

QStringList textSearchTerms(QStringView normalizedQuery) {
    QStringList terms;
    for (const QString& token : search::tokenizeSearchText(normalizedQuery)) {
        if (!search::searchStopWords().contains(token) && !terms.contains(token)) terms.append(token);
    }
    return terms;
}

std::optional<TextMatch> evaluateTextMatch(QStringView query, QStringView matchMode, QStringView fileName,
                                           const std::optional<QString>& ocrText,
                                           const std::optional<QString>& description) {
    const QString phrase = normalizedMatchText(query);
    const QStringList terms = textSearchTerms(phrase);
    if (phrase.isEmpty() || terms.isEmpty()) return std::nullopt;
    const MatchMode mode = matchModeOf(matchMode);

    const MatchSource sources[] = {
        {u"ocr", 4.0, ocrText ? QStringView(*ocrText) : QStringView()},
        {u"summary", 3.0, description ? QStringView(*description) : QStringView()},
        {u"filename", 1.0, fileName},
    };
    std::optional<TextMatch> best;
    const MatchSource* bestSource = nullptr;
    for (const MatchSource& source : sources) {
        if (source.text.trimmed().isEmpty()) continue;
        const QString normalized = normalizedMatchText(source.text);
        if (normalized.isEmpty()) continue;
        const bool phraseFound = rangeOfWholeWord(phrase, normalized).has_value();
        QStringList matched;
        for (const QString& term : terms) {
            if (rangeOfWholeWord(term, normalized)) matched.append(term);
        }
        const bool allMatched = matched.size() == terms.size();
        const bool qualifies = mode == MatchMode::phrase    ? phraseFound
                               : mode == MatchMode::anyTerm ? phraseFound || !matched.isEmpty()
                                                            : phraseFound || allMatched;
        if (!qualifies) continue;
        const int tier = phraseFound ? 3 : allMatched ? 2 : 1;
        const double coverage = static_cast<double>(matched.size()) / static_cast<double>(terms.size());
        const double score = source.weight * weightFactor + tier * tierFactor + coverage * coverageFactor;
        if (!best || tier > best->tier || score > best->score) {
            best = TextMatch{score, tier, SearchMatchInfo{QString::fromUtf16(source.name), std::nullopt, matched}};
            bestSource = &source;
        }
    }
    if (!best) return std::nullopt;
    best->matchInfo.snippet = makeMatchSnippet(bestSource->text, query, best->matchInfo.terms, snippetLength);
    return best;
}

} // namespace glimmerdeck::assistant
