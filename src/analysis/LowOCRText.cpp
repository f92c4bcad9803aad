/*
 * Judges whether text is too thin and cuts text into words, both by walking grapheme clusters and
 * putting each to the same word test. The judgement only counts, and stops as soon as the text
 * proves long enough; the splitter remembers where a run began and copies it out when the run
 * ends.
 */
#include "analysis/LowOCRText.h"

#include <QStringView>
#include <QTextBoundaryFinder>

namespace glimmerdeck {

namespace {

constexpr qsizetype maxLowTextCharacters = 160;
constexpr qsizetype minWordLength = 2;
constexpr qsizetype minWordCount = 13;

// A cluster belongs to a word when it starts with a letter or a number (its marks ride along).
bool isWordCharacter(QStringView cluster) {
    char32_t first = cluster.front().unicode();
    // A letter outside the basic plane takes two code units; tested alone, its first half would
    // not count as a letter.
    if (cluster.size() > 1 && QChar::isHighSurrogate(first) && cluster[1].isLowSurrogate())
        first = QChar::surrogateToUcs4(cluster[0], cluster[1]);
    return QChar::isLetterOrNumber(first);
}

} // namespace

bool isLowOCRText(const std::optional<QString>& text) {
    if (!text) return true;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) return true;

    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    qsizetype characters = 0;
    qsizetype words = 0;
    qsizetype wordLength = 0;
    const auto endWord = [&] {
        if (wordLength >= minWordLength) ++words;
        wordLength = 0;
    };
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; start = end, end = finder.toNextBoundary()) {
        // The 161st cluster settles the answer, however few words came before it.
        if (++characters > maxLowTextCharacters) return false;
        if (isWordCharacter(QStringView(trimmed).sliced(start, end - start))) ++wordLength;
        else endWord();
    }
    // The last word has no separator after it: without this call "ab cd" would count as one word.
    endWord();
    return words < minWordCount;
}

QStringList splitIntoWords(QStringView text) {
    QStringList words;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype wordStart = -1;
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; start = end, end = finder.toNextBoundary()) {
        if (isWordCharacter(text.sliced(start, end - start))) {
            if (wordStart < 0) wordStart = start;
        } else if (wordStart >= 0) {
            words.append(text.sliced(wordStart, start - wordStart).toString());
            wordStart = -1;
        }
    }
    if (wordStart >= 0) words.append(text.sliced(wordStart).toString());
    return words;
}

} // namespace glimmerdeck
