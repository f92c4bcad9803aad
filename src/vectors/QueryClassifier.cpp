/*
 * Decides whether a search query is about how something looks or about the text it holds, and
 * whether a cross-modal search should follow. Three scoring passes add visual and textual points
 * for a query, and classification turns the totals into weights, a type and a confidence. Results
 * and dictionary verdicts are cached, and one mutex guards the caches, the lazily compiled
 * patterns and the calls to the tagger and spelling checker. The cross-modal decision reuses both
 * the classification and the dictionary verdicts.
 */
#include "vectors/QueryClassifier.h"

#include "logging/AppLogger.h"
#include "logging/PrivacyFilterService.h"
#include "vectors/HunspellSpellChecker.h"
#include "vectors/SimpleWordTagger.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace glimmerdeck {

namespace {

using LoggingConfig::Category;

// Characters as a reader counts them (grapheme clusters).
qsizetype characterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

QString twoDecimals(double value) { return QString::number(value, 'f', 2); }

// Pieces between whitespace characters; empty pieces are kept or dropped.
QStringList splitAtWhitespace(const QString& text, bool keepEmpty) {
    QStringList pieces;
    QString current;
    for (QChar c : text) {
        if (c.isSpace()) {
            if (keepEmpty || !current.isEmpty()) pieces.push_back(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    // The last piece has no whitespace after it to close it. With keepEmpty, "a", two spaces and
    // "b" give "a", "" and "b", and empty text gives one empty piece.
    if (keepEmpty || !current.isEmpty()) pieces.push_back(current);
    return pieces;
}

// Lower-cased pieces between characters that are neither letters nor numbers, at least
// `minimumLength` characters long and holding a letter.
QStringList crossModalTokens(const QString& text, qsizetype minimumLength) {
    QStringList tokens;
    QString current;
    // Closes the current piece and clears it even when it is rejected, so a dropped piece never
    // runs into the next. With minimum length 1, "Red-Fox 42" gives "red" and "fox"; "42" holds no
    // letter.
    auto finish = [&] {
        if (!current.isEmpty() && characterCount(current) >= minimumLength &&
            std::any_of(current.begin(), current.end(), [](QChar c) { return c.isLetter(); })) {
            tokens.push_back(current);
        }
        current.clear();
    };
    for (QChar c : text.toLower()) {
        // Combining marks stay with their letter; otherwise a word written with separate accents
        // would break apart at each one.
        if (c.isLetterOrNumber() || c.isMark()) current.append(c);
        else finish();
    }
    finish();
    return tokens;
}

} // namespace

QString queryTypeName(QueryType type) {
    switch (type) {
    case QueryType::hybrid: return QStringLiteral("hybrid");
    case QueryType::textual: return QStringLiteral("textual");
    case QueryType::visual: return QStringLiteral("visual");
    }
    return {};
}

QueryClassifier& QueryClassifier::shared() {
    // Allocated once and never deleted, so it stays usable while other static objects are
    // destroyed at exit. The dictionary may be null; the classifier then treats each word as
    // unknown.
    static auto* instance = [] {
        auto dictionary = HunspellSpellChecker::english();
        return new QueryClassifier(std::make_shared<SimpleWordTagger>(dictionary), dictionary);
    }();
    return *instance;
}

QueryClassifier::QueryClassifier(std::shared_ptr<WordTagger> tagger, std::shared_ptr<SpellChecker> spellChecker)
    : m_tagger(std::move(tagger)), m_spellChecker(std::move(spellChecker)) {}

QStringList QueryClassifier::cachedQueries() const {
    std::lock_guard lock(m_mutex);
    // A copy taken under the lock, with the least recently used query first.
    return m_classificationCacheOrder;
}

QueryClassification QueryClassifier::classify(const QString& query) {
    std::lock_guard lock(m_mutex);
    return classifyLocked(query);
}

// The caller holds m_mutex, and the three scoring passes lock it again on the same thread, so the
// mutex has to be a recursive one.
QueryClassification QueryClassifier::classifyLocked(const QString& query) {
    if (query.isEmpty()) return QueryClassification{};
    if (auto cached = m_classificationCache.constFind(query); cached != m_classificationCache.cend()) {
        // A hit moves the query to the back, so the front is the entry to evict next. The hash and
        // this list must hold the same queries.
        m_classificationCacheOrder.removeOne(query);
        m_classificationCacheOrder.push_back(query);
        return cached.value();
    }
    float v = 0, t = 0;
    scoreWordsAndPunctuation(query, v, t);
    scoreLexicalClasses(query, v, t);
    scoreSymbolsAndPatterns(query, v, t);

    // The lower bound avoids 0/0: a query without any points gets weights 0 and 0, type hybrid and
    // confidence 0. Scores of 0.6 and 0.3 give weights of about 0.67 and 0.33, which is visual.
    const float divisor = std::max(v + t, 0.01f);
    QueryClassification result;
    result.visualWeight = std::clamp(v / divisor, 0.0f, 1.0f);
    result.textualWeight = std::clamp(t / divisor, 0.0f, 1.0f);
    // The weights add up to about 1 once any points exist, so a weight above 0.6 already clears
    // the 1.3 margin. The margin would start to decide only with a threshold below about 0.57.
    if (result.visualWeight > 0.6f && result.textualWeight * 1.3f < result.visualWeight) {
        result.type = QueryType::visual;
    } else if (result.textualWeight > 0.6f && result.visualWeight * 1.3f < result.textualWeight) {
        result.type = QueryType::textual;
    } else {
        result.type = QueryType::hybrid;
    }
    result.confidence = std::max(result.visualWeight, result.textualWeight);

    // Logs the length of the query, not its text.
    AppLogger::debug(QStringLiteral("queryLength=%1 → %2 (visual: %3, textual: %4)")
                         .arg(characterCount(query))
                         .arg(queryTypeName(result.type), twoDecimals(result.visualWeight), twoDecimals(result.textualWeight)),
                     Category::searchIndexing);

    m_classificationCache.insert(query, result);
    // Measured before the new entry is added. The query was missing from the cache, so appending
    // it cannot create a duplicate; with a limit of 3 and A, B, C held, adding D drops A.
    const bool full = m_classificationCacheOrder.size() >= kClassificationCacheLimit;
    m_classificationCacheOrder.push_back(query);
    if (full) m_classificationCache.remove(m_classificationCacheOrder.takeFirst());
    return result;
}

bool QueryClassifier::isDictionaryWord(const QString& word) {
    std::lock_guard lock(m_mutex);
    return dictionaryWordLocked(word);
}

bool QueryClassifier::dictionaryWordLocked(const QString& word) {
    if (auto cached = m_commonWordCache.constFind(word); cached != m_commonWordCache.cend()) return cached.value();
    // Without a spelling checker each word counts as unknown, and that verdict is cached like any
    // other.
    const bool verdict = m_spellChecker && m_spellChecker->hasNoMisspelling(word);
    // The whole cache is emptied rather than trimmed, since no order of use is kept. The test is
    // "more than", so the cache can hold one entry over the limit.
    if (m_commonWordCache.size() > kCommonWordCacheLimit) m_commonWordCache.clear();
    m_commonWordCache.insert(word, verdict);
    return verdict;
}

void QueryClassifier::scoreWordsAndPunctuation(const QString& query, float& visual, float& textual) {
    std::lock_guard lock(m_mutex);
    const QStringList words = splitAtWhitespace(query.toLower(), false);
    // all_of is true for an empty list, so a query of whitespace alone also gets these points.
    if (words.size() <= 3 &&
        std::all_of(words.begin(), words.end(), [this](const QString& w) { return dictionaryWordLocked(w); })) {
        visual += 0.4f;
    }
    static const QRegularExpression camelJoint(QStringLiteral("[a-z][A-Z]"));
    // Looks at the query in its original case, as lower-casing would hide the joint in "fooBar".
    // An underscore, a dot and a camel joint together still add 0.5 only once.
    if (query.contains(QLatin1Char('_')) || query.contains(QLatin1Char('.')) || camelJoint.match(query).hasMatch()) {
        textual += 0.5f;
    }
    if (query.contains(QLatin1Char('"')) || query.contains(QLatin1Char('\''))) textual += 0.4f;
}

void QueryClassifier::scoreLexicalClasses(const QString& query, float& visual, float& textual) {
    std::lock_guard lock(m_mutex);
    if (!m_tagger) return;
    float nouns = 0, adjectives = 0, numbers = 0, others = 0;
    const auto tokens = m_tagger->tag(query);
    for (const auto& token : tokens) {
        switch (token.lexicalClass) {
        case WordTagger::LexicalClass::noun: nouns += 1; break;
        case WordTagger::LexicalClass::adjective: adjectives += 1; break;
        case WordTagger::LexicalClass::number:
            numbers += 1;
            // Added for each number without a cap, and a single number also blocks both visual
            // bonuses below.
            textual += 0.3f;
            break;
        default: others += 1; break;
        }
    }
    // Adjectives count only beside a noun, and at most two of them: two or five add 0.6. A query
    // tagged as one adjective and one noun gets 0.3 here and 0.2 from the next line, 0.5 in all.
    if (adjectives > 0 && nouns > 0 && numbers == 0) visual += std::min(adjectives, 2.0f) * 0.3f;
    if (nouns > 0 && others == 0 && numbers == 0) visual += 0.2f;
    for (const auto& token : tokens) {
        if (token.nameType == WordTagger::NameType::personalName || token.nameType == WordTagger::NameType::organizationName) {
            textual += 0.3f;
        }
    }
}

const std::vector<QRegularExpression>& QueryClassifier::textualPatterns() {
    // Compiled on first use and kept. The caller must hold m_mutex, because nothing else guards
    // this member while it is filled.
    if (!m_textualPatterns) {
        // ICU semantics: \d, \w and \b are Unicode-aware.
        std::vector<QRegularExpression> compiled;
        for (const char* pattern : {R"(\b\d{3,}\b)", R"(\b0x[0-9a-fA-F]+\b)", R"([\w.-]+@[\w.-]+)", R"(\bhttps?://)",
                                    R"(\b[A-Z][a-z]+[A-Z])", R"(\b\w+_\w+\b)"}) {
            QRegularExpression expression(QString::fromLatin1(pattern), QRegularExpression::UseUnicodePropertiesOption);
            if (expression.isValid()) compiled.push_back(std::move(expression));
        }
        m_textualPatterns = std::move(compiled);
    }
    return *m_textualPatterns;
}

void QueryClassifier::scoreSymbolsAndPatterns(const QString& query, float& visual, float& textual) {
    std::lock_guard lock(m_mutex);
    static const QString symbols = QStringLiteral("{}[]()<>@#$%^&*+=|\\/:;");
    int symbolCount = 0;
    for (QChar c : query) symbolCount += symbols.contains(c) ? 1 : 0;
    if (symbolCount > 0) textual += float(std::min(symbolCount, 3)) * 0.3f;
    for (const auto& pattern : textualPatterns()) {
        // Each matching pattern adds its own 0.4, so one string can score several times.
        if (pattern.match(query).hasMatch()) textual += 0.4f;
    }
    // Empty pieces are kept on purpose here: they pass the letter test but count towards the
    // limit, so four words with one doubled space make five pieces and miss the bonus.
    const QStringList pieces = splitAtWhitespace(query, true);
    const bool plainLowerWords = std::all_of(pieces.begin(), pieces.end(), [](const QString& piece) {
        return piece == piece.toLower() && std::all_of(piece.begin(), piece.end(), [](QChar c) { return c.isLetter(); });
    });
    if (plainLowerWords && pieces.size() < 5) visual += 0.2f;
}

CrossModalFollowOnDecision QueryClassifier::crossModalFollowOnDecision(const QString& query, int strongMatchCount) {
    std::lock_guard lock(m_mutex);
    const QString text = query.trimmed();
    // Comes first, so a single short word such as "sunset" runs whatever the number of strong
    // matches.
    if (crossModalTokens(text, 1).size() == 1 && characterCount(text) <= 10) return CrossModalFollowOnDecision::run;
    // Applies from 64 strong matches. The count is tested first, so smaller result sets skip the
    // classification and leave its cache alone. Visual and hybrid queries go on to the signal
    // check.
    if (strongMatchCount > 63 && classifyLocked(text).type == QueryType::textual) {
        AppLogger::debug(QStringLiteral("Skipping cross-modal follow-on for textual query (queryLength=%1, strongMatches=%2)")
                             .arg(characterCount(text))
                             .arg(strongMatchCount),
                         Category::searchIndexing);
        return CrossModalFollowOnDecision::skipAbundantMatches;
    }
    return usableLocked(text) ? CrossModalFollowOnDecision::run : CrossModalFollowOnDecision::skipLowSignal;
}

bool QueryClassifier::isUsableForCrossModal(const QString& query) {
    std::lock_guard lock(m_mutex);
    return usableLocked(query);
}

// Expects m_mutex to be held, as it reads and fills the dictionary cache.
bool QueryClassifier::usableLocked(const QString& text) {
    if (!PrivacyFilterService::detectFindings(text, PrivacyFilterService::sensitiveQueryCategories()).empty()) {
        AppLogger::debug(QStringLiteral("Skipping cross-modal fallback for sensitive identifier query (queryLength=%1)")
                             .arg(characterCount(text)),
                         Category::searchIndexing);
        return false;
    }
    // Words under four characters are ignored, so "the red fox" leaves no tokens and is accepted
    // by the next line.
    const QStringList tokens = crossModalTokens(text, 4);
    if (tokens.isEmpty()) return true;
    if (tokens.size() == 1) {
        // Up to seven characters a lone token passes without a lookup; from eight on it must be a
        // dictionary word.
        if (characterCount(tokens.front()) < 8 || dictionaryWordLocked(tokens.front())) return true;
        AppLogger::debug(QStringLiteral("Skipping cross-modal fallback for long unrecognized token (queryLength=%1)")
                             .arg(characterCount(text)),
                         Category::searchIndexing);
        return false;
    }
    const auto known = std::count_if(tokens.begin(), tokens.end(), [this](const QString& t) { return dictionaryWordLocked(t); });
    // At least two tokens are left here, so the divisor is never zero. One known word of two gives
    // 0.5 and passes; one of three gives 0.33 and is skipped.
    const double ratio = double(known) / double(tokens.size());
    if (ratio >= 0.5) return true;
    AppLogger::debug(QStringLiteral("Skipping cross-modal fallback for low-signal query (queryLength=%1, commonWordRatio=%2)")
                         .arg(characterCount(text))
                         .arg(twoDecimals(ratio)),
                     Category::searchIndexing);
    return false;
}

} // namespace glimmerdeck
