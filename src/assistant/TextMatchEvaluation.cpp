/*
 * Scores how well a query matches a screenshot's three texts and keeps the best source. The query
 * is normalised and split into terms once; each text is then normalised the same way, because the
 * whole-word search compares code units exactly. Phrase and terms are looked up in each text, the
 * mode decides whether that source qualifies, and tier, source weight and coverage make up its
 * score. The snippet is cut last, for the winner alone, from its text as given.
 */
#include "assistant/TextMatchEvaluation.h"

#include "assistant/LowerCasedText.h"
#include "assistant/MatchSnippet.h"
#include "assistant/WholeWordRange.h"
#include "search/SearchStopWords.h"
#include "search/SearchTokenizer.h"


namespace glimmerdeck::assistant {

namespace {

constexpr qsizetype snippetLength = 220;
// One tier outweighs everything else in a score: source weights differ by at most 30 points (40
// against 10) and coverage adds at most 25, together less than the 100 between tiers. Larger
// factors below could let a lower tier win on score.
constexpr int tierFactor = 100;
constexpr double weightFactor = 10;
constexpr double coverageFactor = 25;

struct MatchSource {
    const char16_t* name;
    double weight;
    QStringView text;
};

} // namespace

QString normalizedMatchText(QStringView text) {
    const QString lowered = lowerCased(text).normalized(QString::NormalizationForm_C);
    // Each unit written stands for at least one unit read, so the lowered length is room enough;
    // the unwritten tail stays uninitialised until truncate cuts it off.
    QString joined(lowered.size(), Qt::Uninitialized);
    QChar* out = joined.data();
    qsizetype written = 0;
    qsizetype position = 0;
    while (position < lowered.size()) {
        // Every white-space code point lies in the basic plane; a mark after one belongs to its character.
        if (!lowered[position].isSpace()) {
            out[written++] = lowered[position++];
            continue;
        }
        while (position < lowered.size() && lowered[position].isSpace()) {
            ++position;
            while (position < lowered.size() && lowered[position].isMark()) ++position;
        }
        // A run at the start or the end writes no space: two spaces, "Foo", a tab, "Bar" and a
        // space give "foo bar".
        if (written > 0 && position < lowered.size()) out[written++] = u' ';
    }
    joined.truncate(written);
    return joined;
}

QStringList textSearchTerms(QStringView normalizedQuery) {
    QStringList terms;
    for (const QString& token : search::tokenizeSearchText(normalizedQuery)) {
        if (!search::searchStopWords().contains(token) && !terms.contains(token)) terms.append(token);
    }
    return terms;
}

TextMatchQuery prepareTextMatchQuery(QStringView query, QStringView matchMode) {
    TextMatchQuery prepared;
    prepared.query = query.toString();
    prepared.phrase = normalizedMatchText(query);
    prepared.terms = textSearchTerms(prepared.phrase);
    const QString mode = matchMode.toString().toLower();
    prepared.mode = mode == u"phrase"     ? TextMatchQuery::Mode::phrase
                    : mode == u"any_term" ? TextMatchQuery::Mode::anyTerm
                                          : TextMatchQuery::Mode::allTerms;
    return prepared;
}

std::optional<TextMatch> evaluateTextMatch(QStringView query, QStringView matchMode, QStringView fileName,
                                           const std::optional<QString>& ocrText,
                                           const std::optional<QString>& description) {
    return evaluateTextMatch(prepareTextMatchQuery(query, matchMode), fileName, ocrText, description);
}

std::optional<TextMatch> evaluateTextMatch(const TextMatchQuery& query, QStringView fileName,
                                           const std::optional<QString>& ocrText,
                                           const std::optional<QString>& description) {
    // A query of stop words alone has a phrase but no terms and matches nothing, even in phrase
    // mode. The check also keeps the coverage division below from dividing by zero.
    if (query.phrase.isEmpty() || query.terms.isEmpty()) return std::nullopt;
    const MatchSource sources[] = {
        {u"ocr", 4.0, ocrText ? QStringView(*ocrText) : QStringView()},
        {u"summary", 3.0, description ? QStringView(*description) : QStringView()},
        {u"filename", 1.0, fileName},
    };
    std::optional<TextMatch> best;
    // Points into the local array, whose views borrow the caller's strings, so it is good only
    // until this call returns.
    const MatchSource* bestSource = nullptr;
    for (const MatchSource& source : sources) {
        if (source.text.trimmed().isEmpty()) continue;
        const QString normalized = normalizedMatchText(source.text);
        // White space followed by combining marks survives the trim above but normalises to
        // nothing.
        if (normalized.isEmpty()) continue;
        const bool phraseFound = rangeOfWholeWord(query.phrase, normalized).has_value();
        QStringList matched;
        for (const QString& term : query.terms) {
            if (rangeOfWholeWord(term, normalized)) matched.append(term);
        }
        const bool allMatched = matched.size() == query.terms.size();
        // A found phrase qualifies a source in every mode; the modes differ in what they accept
        // without it.
        bool qualifies = phraseFound || allMatched;
        if (query.mode == TextMatchQuery::Mode::phrase) qualifies = phraseFound;
        if (query.mode == TextMatchQuery::Mode::anyTerm) qualifies = phraseFound || !matched.isEmpty();
        if (!qualifies) continue;
        const int tier = phraseFound ? 3 : allMatched ? 2 : 1;
        const double coverage = static_cast<double>(matched.size()) / static_cast<double>(query.terms.size());
        const double score = source.weight * weightFactor + tier * tierFactor + coverage * coverageFactor;
        // With two terms, a recognised text that holds both but not the phrase scores 40 + 200 +
        // 25 = 265, and a file name with the phrase and both terms 10 + 300 + 25 = 335, so the
        // file name wins. On equal scores the earlier source stays.
        if (!best || tier > best->tier || score > best->score) {
            best = TextMatch{score, tier, SearchMatchInfo{QString::fromUtf16(source.name), std::nullopt, matched}};
            bestSource = &source;
        }
    }
    if (!best) return std::nullopt;
    best->matchInfo.snippet = makeMatchSnippet(bestSource->text, query.query, best->matchInfo.terms, snippetLength);
    return best;
}

} // namespace glimmerdeck::assistant
