/*
 * Measures how much of the screens' known text a recogniser read back. recognitionCoverage gives a
 * quick spread of per-screen shares of distinct longer words, leaving unanswered screens out.
 * recognitionQuality counts every word occurrence and the phrases kept in order for one screen;
 * qualityByKind adds those counts up per kind and reader, and printQualityTable prints the rows.
 * All comparisons go through normalizedText, so case and punctuation make no difference.
 */
#include "RecognitionCoverage.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace glimmerdeck::eval {

RecognitionCoverage recognitionCoverage(const std::vector<Screen>& screens, const QHash<QString, QString>& recognised) {
    static const QRegularExpression letters(QStringLiteral("[a-z]+"));
    RecognitionCoverage coverage;
    std::vector<double> shares;
    for (const Screen& screen : screens) {
        const auto text = recognised.constFind(screen.fileName);
        // No entry and a blank reading are treated alike: counted as unanswered and kept out of
        // the mean, lowest and median.
        if (text == recognised.cend() || text->trimmed().isEmpty()) {
            ++coverage.unanswered;
            continue;
        }
        std::set<QString> read;
        for (const QRegularExpressionMatch& m : letters.globalMatch(normalizedText(*text))) read.insert(m.captured());
        std::size_t shown = 0;
        std::size_t found = 0;
        for (const QString& word : screen.words) {
            // Words under four letters are left out. With 8 longer words shown and 6 of them read,
            // the screen's share is 0.75.
            if (word.size() < 4) continue;
            ++shown;
            found += read.count(word);
        }
        // A screen without longer words has no share, so it counts neither in `screens` nor in
        // `unanswered`.
        if (shown > 0) shares.push_back(double(found) / double(shown));
    }
    coverage.screens = int(shares.size());
    if (shares.empty()) return coverage;
    std::sort(shares.begin(), shares.end());
    for (double share : shares) coverage.mean += share / double(shares.size());
    coverage.lowest = shares.front();
    // Relies on the sort above. For an even number this is the upper of the middle two: the third
    // of four shares.
    coverage.median = shares[shares.size() / 2];
    return coverage;
}

// Sums counts, not ratios, so a ratio taken from the sums weighs a screen with many words more
// than one with few.
void RecognitionQuality::add(const RecognitionQuality& other) {
    screens += other.screens;
    shown += other.shown;
    read += other.read;
    matched += other.matched;
    phrases += other.phrases;
    phrasesInOrder += other.phrasesInOrder;
}

RecognitionQuality recognitionQuality(const Screen& screen, const QString& recognised, const QStringList& phrases) {
    const QString read = normalizedText(recognised);
    // Counts occurrences, so a repeated word is matched no more often than it was shown: "the"
    // shown twice and read three times adds 2 to shown, 3 to read and 2 to matched. Word order
    // plays no part here; the phrases below test it.
    std::map<QString, int> unmatched; // shown words not yet matched by a word read
    RecognitionQuality quality;
    quality.screens = 1;
    for (const QString& word : screen.normalized.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        ++unmatched[word];
        ++quality.shown;
    }
    for (const QString& word : read.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        ++quality.read;
        const auto it = unmatched.find(word);
        if (it == unmatched.end() || it->second == 0) continue;
        --it->second;
        ++quality.matched;
    }
    for (const QString& phrase : phrases) {
        ++quality.phrases;
        // The spaces around a normalized phrase make it match whole words: " git log " is not
        // found in " git logs ".
        quality.phrasesInOrder += read.contains(normalizedText(phrase)) ? 1 : 0;
    }
    return quality;
}

QualityByKind qualityByKind(const std::vector<Screen>& screens, const std::vector<QHash<QString, QString>>& readers,
                            const std::vector<std::pair<QString, QString>>& phrases) {
    QualityByKind byKind;
    // Setting the variable to any value, even an empty one, turns on a line per screen and reader
    // on stderr, apart from the tables on stdout.
    const bool verbose = std::getenv("GLIMMERDECK_EVAL_VERBOSE") != nullptr;
    for (const Screen& screen : screens) {
        QStringList own;
        for (const auto& [file, phrase] : phrases)
            if (file == screen.fileName) own.append(phrase);
        // Each screen counts in four rows: "all", what it shows, its size and its colours. The
        // rows therefore overlap and must not be added together.
        const QStringList kinds = QStringList{QStringLiteral("all")} + kindsOf(screen);
        for (std::size_t r = 0; r < readers.size(); ++r) {
            // A reader with no entry for the screen gives an empty string, so its shown words and
            // phrases still count, with nothing matched; recognitionCoverage leaves such a screen
            // out.
            const RecognitionQuality quality = recognitionQuality(screen, readers[r].value(screen.fileName), own);
            for (const QString& kind : kinds) {
                auto& row = byKind[kind];
                // Gives the row a slot per reader, in the order of `readers`; once it has that
                // size this changes nothing.
                row.resize(readers.size());
                row[r].add(quality);
            }
            if (verbose)
                std::fprintf(stderr, "reader %zu %s (%s): recall %.3f precision %.3f phrases %d/%d\n", r,
                             screen.fileName.toUtf8().constData(), kinds.join(QStringLiteral(", ")).toUtf8().constData(),
                             quality.recall(), quality.precision(), quality.phrasesInOrder, quality.phrases);
        }
    }
    return byKind;
}

// `readerNames` must follow the order and number of the readers given to qualityByKind, since
// columns are matched by position alone.
void printQualityTable(const QualityByKind& byKind, const QStringList& readerNames) {
    std::printf("\n%-16s %4s", "recognition", "n");
    // 26 is the width of the three columns beneath, 6 + 6 + 12 and two spaces; longer names are
    // cut to it.
    for (const QString& name : readerNames) std::printf(" | %-26s", name.left(26).toUtf8().constData());
    std::printf("\n%-16s %4s", "kind", "");
    for (qsizetype i = 0; i < readerNames.size(); ++i) std::printf(" | %6s %6s %12s", "R", "P", "phrases");
    std::printf("\n");
    // "all" first, then the kinds in name order.
    std::vector<QString> kinds{QStringLiteral("all")};
    for (const auto& [kind, row] : byKind)
        if (kind != QStringLiteral("all")) kinds.push_back(kind);
    for (const QString& kind : kinds) {
        const auto it = byKind.find(kind);
        if (it == byKind.end()) continue;
        // The first reader's count stands for the row, as qualityByKind adds each screen to every
        // reader's slot.
        std::printf("%-16s %4d", kind.toUtf8().constData(), it->second.front().screens);
        for (const RecognitionQuality& q : it->second) {
            char phrases[32];
            // The share, then the number of phrases it rests on, as in "0.875 (8)".
            std::snprintf(phrases, sizeof phrases, "%.3f (%d)", q.phraseShare(), q.phrases);
            std::printf(" | %6.3f %6.3f %12s", q.recall(), q.precision(), phrases);
        }
        std::printf("\n");
    }
}

} // namespace glimmerdeck::eval
