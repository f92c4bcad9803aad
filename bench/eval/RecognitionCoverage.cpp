#include "RecognitionCoverage.h"

#include <QRegularExpression>

#include <algorithm>
#include <set>

namespace glimmerdeck::eval {

RecognitionCoverage recognitionCoverage(const std::vector<Screen>& screens, const QHash<QString, QString>& recognised) {
    static const QRegularExpression letters(QStringLiteral("[a-z]+"));
    RecognitionCoverage coverage;
    std::vector<double> shares;
    for (const Screen& screen : screens) {
        const auto text = recognised.constFind(screen.fileName);
        if (text == recognised.cend() || text->trimmed().isEmpty()) {
            ++coverage.unanswered;
            continue;
        }
        std::set<QString> read;
        for (const QRegularExpressionMatch& m : letters.globalMatch(normalizedText(*text))) read.insert(m.captured());
        std::size_t shown = 0;
        std::size_t found = 0;
        for (const QString& word : screen.words) {
            if (word.size() < 4) continue;
            ++shown;
            found += read.count(word);
        }
        if (shown > 0) shares.push_back(double(found) / double(shown));
    }
    coverage.screens = int(shares.size());
    if (shares.empty()) return coverage;
    std::sort(shares.begin(), shares.end());
    for (double share : shares) coverage.mean += share / double(shares.size());
    coverage.lowest = shares.front();
    coverage.median = shares[shares.size() / 2];
    return coverage;
}

} // namespace glimmerdeck::eval
