/*
 * Prepares text for the embedding model: screen text and an image description become one document,
 * and search input becomes an instructed query. For a document, both sources are cleaned or
 * normalised, scored, joined when they score high enough, cut to a limit and scored once more; a
 * query is only normalised, prefixed and cut. Scoring may ask CLD2 for the language, and the
 * answers are kept in a cache guarded by m_mutex. The functions ending in Locked expect that mutex
 * to be held already, which lets prepareDocumentText score several texts under one lock.
 */
#include "kit/TextPreprocessingProcessor.h"

#include "kit/TextEmbeddingProcessor.h"

#include <cld2/public/compact_lang_det.h>

#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace glimmerdeck {

namespace {

// Counts cache entries; a full cache is emptied as a whole, not trimmed entry by entry.
constexpr int languageCacheLimit = 2048;
// This and the lengths below count grapheme clusters, as characterCount does, not QChars or bytes.
constexpr int languageMinimumLength = 24;
constexpr int languageSampleLength = 512;
constexpr int documentLimit = 500;
constexpr int queryLimit = 200;

QRegularExpression unicodeRegex(const QString& pattern,
                                QRegularExpression::PatternOptions extra = QRegularExpression::NoPatternOption) {
    // With Unicode properties on, \s, \d and \b also cover characters beyond ASCII, such as
    // no-break spaces and the digits of other scripts.
    return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption | extra);
}

// Entries must be lower case, because cleanOCRText lower-cases the text before it looks for them.
// They match anywhere in the text, also across word limits.
const QStringList& uiPhrases() {
    static const QStringList phrases = {
        QStringLiteral("tweet your reply"), QStringLiteral("post your reply"), QStringLiteral("send message"),
        QStringLiteral("start a message"), QStringLiteral("show this thread"), QStringLiteral("translate tweet"),
        QStringLiteral("promoted tweet"), QStringLiteral("q w e r t y u i o p"), QStringLiteral("a s d f g h j k l"),
        QStringLiteral("z x c v b n m"), QStringLiteral("space return"), QStringLiteral("space search"),
        QStringLiteral("tweets & replies"), QStringLiteral("followers you know"), QStringLiteral("in-call messages"),
        QStringLiteral("reader view available")};
    return phrases;
}

// Compared with whole blank-separated pieces of lower-cased text: "post" is dropped, while "post,"
// and "poster" stay.
const QSet<QString>& stopWords() {
    static const QSet<QString> words = {
        QStringLiteral("verizon"), QStringLiteral("lte"), QStringLiteral("5g"), QStringLiteral("wi-fi"),
        QStringLiteral("vzw"), QStringLiteral("imessage"), QStringLiteral("delivered"), QStringLiteral("tweet"),
        QStringLiteral("retweet"), QStringLiteral("retweeted"), QStringLiteral("reposted"), QStringLiteral("post"),
        QStringLiteral("posts"), QStringLiteral("thread"), QStringLiteral("follow"), QStringLiteral("following"),
        QStringLiteral("followers"), QStringLiteral("subscribe"), QStringLiteral("sponsored"),
        QStringLiteral("promoted"), QStringLiteral("search"), QStringLiteral("cancel"), QStringLiteral("done"),
        QStringLiteral("back"), QStringLiteral("next"), QStringLiteral("edit"), QStringLiteral("share"),
        QStringLiteral("send"), QStringLiteral("reply"), QStringLiteral("replies"), QStringLiteral("likes"),
        QStringLiteral("liked"), QStringLiteral("views"), QStringLiteral("bookmarks"), QStringLiteral("abc"),
        QStringLiteral("123"), QStringLiteral("return"), QStringLiteral("gif"), QStringLiteral("twitter.com"),
        QStringLiteral("x.com")};
    return words;
}

// Grapheme clusters of a text, as views into it.
template <typename F> void forEachCharacter(const QString& text, F&& f) {
    // The views handed to the callback point into the text and are valid only as long as it lives
    // unchanged.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = finder.toNextBoundary();
        // toNextBoundary returns -1 when there is no further boundary. Taking the rest as one
        // character then keeps the loop moving and the view's length positive.
        if (end <= start) end = text.size();
        f(QStringView(text).mid(start, end - start));
        start = end;
    }
}

// Whatever is neither letter, number nor white space, such as punctuation or an emoji, is counted
// in the total alone; qualityScoreLocked gets its symbol share by subtraction.
struct CharacterCounts {
    int characters = 0;
    int letters = 0;
    int numbers = 0;
    int whitespace = 0;
};

// A character's class is that of its first code point (a base letter with its marks is a letter).
CharacterCounts countCharacters(const QString& text) {
    CharacterCounts counts;
    forEachCharacter(text, [&](QStringView character) {
        ++counts.characters;
        // Converted to UCS-4 first, so a letter stored as a surrogate pair is classed by its real
        // code point and not by half of it.
        const char32_t first = character.toUcs4().value(0);
        if (QChar::isLetter(first)) ++counts.letters;
        else if (QChar::isNumber(first)) ++counts.numbers;
        else if (QChar::isSpace(first)) ++counts.whitespace;
    });
    return counts;
}

QString joinWhileFits(const QStringList& pieces, const QString& separator, int maxLength) {
    QString result;
    for (const QString& piece : pieces) {
        const QString candidate = result.isEmpty() ? piece : result + separator + piece;
        // Stops at the first piece that does not fit, even if a later one would, so the result is
        // a run from the start without gaps. It is empty when the first piece alone is too long,
        // which truncateText uses as its signal to try a finer cut.
        if (TextPreprocessingProcessor::characterCount(candidate) > maxLength) break;
        result = candidate;
    }
    return result;
}

} // namespace

const QString& TextPreprocessingProcessor::queryInstruction() {
    static const QString instruction = TextEmbeddingProcessor::ModelContract::queryInstruction();
    return instruction;
}

int TextPreprocessingProcessor::characterCount(const QString& text) {
    int count = 0;
    forEachCharacter(text, [&](QStringView) { ++count; });
    return count;
}

QString TextPreprocessingProcessor::characterPrefix(const QString& text, int count) {
    if (count <= 0) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < count && end < text.size(); ++i) {
        const qsizetype next = finder.toNextBoundary();
        // The end is moved only to cluster boundaries, so a letter is never parted from its marks.
        // A count beyond the text's length returns all of it.
        end = next < 0 ? text.size() : next;
    }
    return text.left(end);
}

QString TextPreprocessingProcessor::normalizeText(const QString& text) {
    static const QRegularExpression spaces = unicodeRegex(QStringLiteral("\\s+"));
    static const QRegularExpression dots = unicodeRegex(QStringLiteral("[.]{3,}"));
    static const QRegularExpression bangs = unicodeRegex(QStringLiteral("[!]{2,}"));
    static const QRegularExpression questions = unicodeRegex(QStringLiteral("[?]{2,}"));
    // Trimming comes first, so outer white space does not turn into a blank that would stand
    // before the added full stop.
    QString result = text.trimmed();
    result.replace(spaces, QStringLiteral(" "));
    // Only runs of three or more dots are reduced; two dots stay as they are.
    result.replace(dots, QStringLiteral("..."));
    result.replace(bangs, QStringLiteral("!"));
    result.replace(questions, QStringLiteral("?"));
    if (result.isEmpty() || result.endsWith(QLatin1Char('.')) || result.endsWith(QLatin1Char('!')) ||
        result.endsWith(QLatin1Char('?')))
        return result;
    return result + QLatin1Char('.');
}

QString TextPreprocessingProcessor::truncateText(const QString& text, int maxLength) {
    if (characterCount(text) <= maxLength) return text;
    const QString bySentences = joinWhileFits(text.split(QStringLiteral(". ")), QStringLiteral(". "), maxLength);
    // Whole sentences are preferred only if they use at least half the limit. With limit 10, "aa
    // bb. cccc dddd" gives "aa bb", as 5 characters are just enough; with limit 500, a sentence
    // cut under 250 characters is passed over for the word cut.
    if (!bySentences.isEmpty() && characterCount(bySentences) >= maxLength / 2) return bySentences;
    const QString byWords = joinWhileFits(text.split(QLatin1Char(' ')), QStringLiteral(" "), maxLength);
    if (!byWords.isEmpty()) return byWords;
    // A first word longer than the limit (unspaced scripts, long addresses): cut it at the limit
    // rather than dropping the whole text.
    return characterPrefix(text, maxLength);
}

QString TextPreprocessingProcessor::cleanOCRText(const QString& text) {
    if (text.isEmpty()) return {};
    // Any one or two digits, a colon or dot and two digits match, with or without am or pm: "10:45
    // pm" goes, and so does "3.14".
    static const QRegularExpression clockTimes = unicodeRegex(QStringLiteral("\\b\\d{1,2}[:.]\\d{2}\\s?(am|pm)?\\b"),
                                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression percentages = unicodeRegex(QStringLiteral("\\b\\d{1,3}%"));
    // Any character that is not a word character (letters, marks, decimal digits, connector
    // punctuation, joiners), white space or one of the listed marks and symbols.
    static const QRegularExpression strayCharacters = unicodeRegex(QStringLiteral(
        "[^\\p{L}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}\\s\\.,!?;:\\-()@#$%&*+=\\[\\]{}|\\\\/<>]"));
    static const QRegularExpression spaces = unicodeRegex(QStringLiteral("\\s+"));
    static const QRegularExpression spaceOrTab(QStringLiteral("[ \\t]"));

    QString result = text.toLower();
    // Phrases go before single words: were the stop word "send" removed first, "send message"
    // would no longer match and "message" would stay. A blank takes the place of the phrase, so
    // its neighbours do not run together.
    for (const QString& phrase : uiPhrases()) result.replace(phrase, QStringLiteral(" "));
    result.replace(clockTimes, QStringLiteral(" "));
    result.replace(percentages, QStringLiteral(" "));

    QStringList kept;
    for (const QString& piece : result.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (!stopWords().contains(piece)) kept.append(piece);
    result = kept.join(QLatin1Char(' '));

    result.replace(strayCharacters, QStringLiteral(" "));
    result.replace(spaces, QStringLiteral(" "));

    QStringList lines;
    for (const QString& line : result.split(QLatin1Char('\n'))) {
        const CharacterCounts counts = countCharacters(line);
        if (counts.characters > 3 && double(counts.letters) / counts.characters > 0.3) lines.append(line);
    }
    result = lines.join(QLatin1Char(' '));

    QStringList words;
    for (const QString& piece : result.split(spaceOrTab)) {
        // Single characters are dropped, except for the words "a" and "i"; the empty pieces that
        // split leaves between neighbouring blanks count 0 and go too.
        if (characterCount(piece) > 1 || piece == QLatin1String("a") || piece == QLatin1String("i") ||
            piece == QLatin1String("I"))
            words.append(piece);
    }
    return normalizeText(words.join(QLatin1Char(' ')));
}

QString TextPreprocessingProcessor::prepareDescriptionText(const QString& text) {
    return text.isEmpty() ? QString() : normalizeText(text);
}

double TextPreprocessingProcessor::qualityScore(const QString& text) {
    std::lock_guard lock(m_mutex);
    return qualityScoreLocked(text);
}

double TextPreprocessingProcessor::qualityScoreLocked(const QString& text) {
    // Keeps the ratios below from dividing by zero.
    if (text.isEmpty()) return 0.0;
    const CharacterCounts counts = countCharacters(text);
    const double c = counts.characters;
    const double letterRatio = counts.letters / c;
    const double spaceRatio = counts.whitespace / c;
    const double symbolRatio = (c - counts.letters - counts.numbers - counts.whitespace) / c;
    // The length gives the base: nothing under 11 characters, 0.3 from 11 to 999 and 0.2 from 1000
    // on. An English text of 200 characters with 80% letters and 15% blanks gets 0.3 + 0.4 + 0.2 +
    // 0.1, about 1.
    double score = counts.characters < 11 ? 0.0 : counts.characters < 1000 ? 0.3 : 0.2;
    if (letterRatio > 0.6 && letterRatio < 0.95) score += 0.4;
    if (spaceRatio > 0.1 && spaceRatio < 0.3) score += 0.2;
    // The penalty can push a short text made of symbols below zero; the clamp at the end brings it
    // back to 0.
    if (symbolRatio > 0.3) score -= 0.3;
    // The cheap ratio tests come first, so text that is mostly digits or symbols neither runs the
    // detector nor takes up a cache entry.
    if (counts.characters >= languageMinimumLength && letterRatio > 0.45 && symbolRatio < 0.2 &&
        detectLanguageLocked(text) == QStringLiteral("en"))
        score += 0.1;
    return std::clamp(score, 0.0, 1.0);
}

std::optional<QString> TextPreprocessingProcessor::detectLanguage(const QString& text) {
    std::lock_guard lock(m_mutex);
    return detectLanguageLocked(text);
}

std::optional<QString> TextPreprocessingProcessor::detectLanguageLocked(const QString& text) {
    const int length = characterCount(text);
    // Too short for a useful guess. This result is not cached, as finding it again costs only the
    // count.
    if (length < languageMinimumLength) return std::nullopt;
    // Detection sees at most the first 512 characters, and the same prefix is the cache key, so
    // longer texts with an equal start share one entry.
    const QString key = length > languageSampleLength ? characterPrefix(text, languageSampleLength) : text;
    if (auto it = m_languageCache.constFind(key); it != m_languageCache.constEnd()) return it.value();

    const QByteArray utf8 = key.toUtf8();
    bool reliable = false;
    // The length is passed in bytes of UTF-8, not in characters; true tells CLD2 that the input is
    // plain text and not HTML.
    const CLD2::Language language = CLD2::DetectLanguage(utf8.constData(), int(utf8.size()), true, &reliable);
    std::optional<QString> code;
    if (language != CLD2::UNKNOWN_LANGUAGE) code = QString::fromLatin1(CLD2::LanguageCode(language));

    // Cleared when it already holds 2048 entries, so the insert below never takes it past that
    // limit.
    if (m_languageCache.size() > languageCacheLimit - 1) m_languageCache.clear();
    // An unknown language is stored as well, as an empty optional, so the same text is not
    // analysed again.
    m_languageCache.insert(key, code);
    return code;
}

std::size_t TextPreprocessingProcessor::languageCacheCount() const {
    std::lock_guard lock(m_mutex);
    return std::size_t(m_languageCache.size());
}

std::optional<QString> TextPreprocessingProcessor::prepareDocumentText(const QString& ocrText,
                                                                      const QString& visualDescription) {
    // Held for the whole preparation, hence the Locked scoring calls below instead of
    // qualityScore.
    std::lock_guard lock(m_mutex);
    const QString cleaned = cleanOCRText(ocrText);
    const QString description = visualDescription.isEmpty() ? QString() : normalizeText(visualDescription);
    const double ocrScore = qualityScoreLocked(cleaned);
    const double descriptionScore = qualityScoreLocked(description);

    QStringList parts;
    // The description faces the higher bar: at 11 to 999 characters, the base of 0.3 plus 0.4 for
    // letters is not above 0.7, so it also needs the points for blanks or for English. It goes
    // first, so that the final cut falls on the screen text behind it.
    if (descriptionScore > 0.7 && !description.isEmpty()) parts.append(description);
    // A length base alone, at most 0.3, does not pass; the text must also earn points for its
    // letters or blanks.
    if (ocrScore > 0.4 && !cleaned.isEmpty()) parts.append(truncateText(cleaned, documentLimit));
    // The second cut is needed because the parts add up: a description of 120 characters and
    // screen text of 500 exceed the limit together.
    const QString document = truncateText(normalizeText(parts.join(QStringLiteral(". "))), documentLimit);
    // With no part accepted the document is empty and the caller gets nullopt.
    if (!document.isEmpty() && qualityScoreLocked(document) > 0.3) return document;
    return std::nullopt;
}

QString TextPreprocessingProcessor::prepareQuery(const QString& query) {
    // Only the query is normalised: run over the whole, normalizeText would turn the instruction's
    // line break into a blank. The limit includes the instruction, whose 98 characters leave 102
    // of the 200 for the query.
    return truncateText(queryInstruction() + normalizeText(query), queryLimit);
}

TextPreprocessingProcessor::DocumentTextStatistics
TextPreprocessingProcessor::documentTextStatistics(const QString& ocrText, const QString& visualDescription) {
    // Called without the lock, since prepareDocumentText takes it itself. The first two counts are
    // of the raw inputs; the last is 0 when no document results.
    const std::optional<QString> document = prepareDocumentText(ocrText, visualDescription);
    return {characterCount(ocrText), characterCount(visualDescription), document ? characterCount(*document) : 0};
}

} // namespace glimmerdeck
