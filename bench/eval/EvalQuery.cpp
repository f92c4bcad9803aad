#include "EvalQuery.h"

#include "DatePhrasing.h"

#include <QRegularExpression>

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>

namespace glimmerdeck::eval {

using nlohmann::json;

namespace {

std::set<QString> screensHolding(const std::vector<Screen>& screens, const QString& normalizedPhrase) {
    std::set<QString> holding;
    for (const Screen& s : screens)
        if (s.normalized.contains(normalizedPhrase)) holding.insert(s.fileName);
    return holding;
}

// Phrases of `length` words, each of another line of `screen` and shown by no other screen, at most
// `count`, from the middle of the screen outwards; words of letters only, so that a phrase is what a reader
// would type.
QStringList uniquePhrases(const std::vector<Screen>& screens, const Screen& screen, int length, int count) {
    static const QRegularExpression lettersOnly(QStringLiteral("^[A-Za-z]{2,}[,.;:]?$"));
    const QStringList lines = screen.text.split(QLatin1Char('\n'));
    QStringList phrases;
    for (qsizetype step = 0; step < lines.size() && phrases.size() < count; ++step) {
        const qsizetype at = lines.size() / 2 + (step % 2 ? -(step + 1) / 2 : step / 2);
        if (at < 0 || at >= lines.size()) continue;
        const QStringList words = lines[at].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (qsizetype from = 0; from + length <= words.size(); ++from) {
            const QStringList run = words.mid(from, length);
            if (!std::all_of(run.begin(), run.end(), [](const QString& w) { return lettersOnly.match(w).hasMatch(); })) continue;
            QString phrase = run.join(QLatin1Char(' '));
            while (!phrase.isEmpty() && !phrase.back().isLetter()) phrase.chop(1);
            if (phrase.size() < 12) continue;
            if (screensHolding(screens, normalizedText(phrase)).size() == 1) {
                phrases.append(phrase);
                break;
            }
        }
    }
    return phrases;
}

// The code of numbered lines of `screen`, their numbers left out, each of three words or more and shown
// by no other screen, at most `count`, from the middle of the screen outwards: found only if recognition
// keeps a line's words together and in order beside its number.
QStringList uniqueCodeLines(const std::vector<Screen>& screens, const Screen& screen, int count) {
    static const QRegularExpression numberedLine(QStringLiteral("^\\s*\\d+ (.*\\S)\\s*$"));
    static const QRegularExpression word(QStringLiteral("[a-z]{2,}"));
    const QStringList lines = screen.text.split(QLatin1Char('\n'));
    QStringList code;
    for (qsizetype step = 0; step < lines.size() && code.size() < count; ++step) {
        const qsizetype at = lines.size() / 2 + (step % 2 ? -(step + 1) / 2 : step / 2);
        if (at < 0 || at >= lines.size()) continue;
        const QRegularExpressionMatch m = numberedLine.match(lines[at]);
        if (!m.hasMatch()) continue;
        const QString line = m.captured(1).simplified();
        const QString normalized = normalizedText(line);
        int words = 0;
        for (auto it = word.globalMatch(normalized); it.hasNext(); it.next()) ++words;
        if (words < 3) continue;
        if (screensHolding(screens, normalized).size() == 1) code.append(line);
    }
    return code;
}

// A long word of `screen` shown by at most two screens, not taken before.
std::optional<QString> distinctiveWord(const std::vector<Screen>& screens, const Screen& screen, std::set<QString>& taken) {
    std::vector<QString> candidates;
    for (const QString& w : screen.words) {
        if (w.size() < 8 || taken.count(w)) continue;
        std::size_t on = 0;
        for (const Screen& s : screens) on += s.words.count(w);
        if (on <= 2) candidates.push_back(w);
    }
    if (candidates.empty()) return std::nullopt;
    // Not the alphabetically first: a spread of the screen's words.
    const QString chosen = candidates[std::size_t(qHash(screen.fileName)) % candidates.size()];
    taken.insert(chosen);
    return chosen;
}

// Transposes two inner letters, drops one or replaces one with its neighbour in the alphabet, by `which`.
QString misspelt(const QString& word, int which) {
    QString typo = word;
    const qsizetype at = word.size() / 2;
    switch (which % 3) {
    case 0: std::swap(typo[at], typo[at + 1]); break;
    case 1: typo.remove(at, 1); break;
    default: typo[at] = typo[at] == QLatin1Char('z') ? QLatin1Char('y') : QChar(typo[at].unicode() + 1); break;
    }
    return typo;
}

// The word of seven letters or more (no stop word) on the most screens, of those that one of `within`
// shows; none of whose kin ("command" of "commands") any screen shows, which a search would rightly take
// for it too.
QString commonWord(const std::vector<Screen>& screens, const std::set<QString>& within) {
    std::set<QString> all;
    std::map<QString, int> screensShowing;
    for (const Screen& s : screens)
        for (const QString& w : s.words) {
            all.insert(w);
            if (w.size() >= 7) ++screensShowing[w];
        }
    const auto hasKin = [&](const QString& w) {
        const auto next = std::next(all.find(w));
        if (next != all.end() && next->startsWith(w)) return true;
        for (qsizetype cut = 1; cut <= 3; ++cut)
            if (all.count(w.chopped(cut))) return true;
        return false;
    };
    QString best;
    for (const Screen& s : screens) {
        if (!within.count(s.fileName)) continue;
        for (const QString& w : s.words)
            if (w.size() >= 7 && (best.isEmpty() || screensShowing[w] > screensShowing[best]) && !hasKin(w)) best = w;
    }
    return best;
}

} // namespace

std::vector<Query> lexicalQueries(const std::vector<Screen>& screens) {
    std::vector<Query> queries;
    std::set<QString> taken;
    const auto both = [&](const QString& kind, const QString& text, const std::set<QString>& expected) {
        queries.push_back({kind, "screenshots_search", {{"query", text.toStdString()}, {"limit", 10}}, expected});
        queries.push_back({kind, "screenshots_text_search", {{"query", text.toStdString()}, {"limit", 10}}, expected});
    };
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const Screen& screen = screens[i];
        if (screen.numbered)
            for (const QString& line : uniqueCodeLines(screens, screen, 1))
                both(QStringLiteral("code line"), line, screensHolding(screens, normalizedText(line)));
        if (i % 2 == 0)
            for (const QString& phrase : uniquePhrases(screens, screen, 3 + int(i / 2 % 4), 1))
                both(QStringLiteral("phrase"), phrase, screensHolding(screens, normalizedText(phrase)));
        if (const auto word = distinctiveWord(screens, screen, taken)) {
            std::set<QString> expected;
            for (const Screen& s : screens)
                if (s.words.count(*word)) expected.insert(s.fileName);
            if (i % 2 == 1) both(QStringLiteral("word"), *word, expected);
            else both(QStringLiteral("misspelling"), misspelt(*word, int(i / 2)), expected);
        }
    }
    return queries;
}

std::vector<std::pair<QString, QString>> recognitionPhrases(const std::vector<Screen>& screens) {
    std::vector<std::pair<QString, QString>> phrases;
    for (const Screen& screen : screens) {
        QStringList shown;
        for (int length = 3; length <= 6; ++length) shown += uniquePhrases(screens, screen, length, 2);
        if (screen.numbered) shown += uniqueCodeLines(screens, screen, 8);
        shown.removeDuplicates();
        for (const QString& phrase : shown) phrases.emplace_back(screen.fileName, phrase);
    }
    return phrases;
}

std::vector<Query> dateQueries(const std::vector<Screen>& screens, QDate today) {
    std::vector<Query> queries;
    std::vector<QDate> days;
    for (const Screen& s : screens) days.push_back(s.takenAt.date());
    // Each phrasing as the date query itself and as a search that asks for nothing but that period.
    for (const DatePhrasing& phrasing : datePhrasings(days, today)) {
        std::set<QString> expected;
        for (const Screen& s : screens)
            if (s.takenAt.date() >= phrasing.first && s.takenAt.date() <= phrasing.last) expected.insert(s.fileName);
        queries.push_back({phrasing.kind, "screenshots_fetch_by_date",
                           {{"dateQuery", phrasing.phrase.toStdString()}, {"limit", 500}}, expected, true});
        queries.push_back({phrasing.kind, "screenshots_search", {{"query", phrasing.request.toStdString()}, {"limit", 200}},
                           expected, true});
    }
    std::map<QDate, std::set<QString>> byMonth; // keyed by the month's first day
    for (const Screen& s : screens) byMonth[QDate(s.takenAt.date().year(), s.takenAt.date().month(), 1)].insert(s.fileName);
    for (const auto& [first, expected] : byMonth) {
        const QDate last = first.addMonths(1).addDays(-1);
        // A common word within the tools' own bounds: the bounds must keep the month's screens showing it
        // and drop the other months'.
        const QString common = commonWord(screens, expected);
        std::set<QString> holding;
        for (const Screen& s : screens)
            if (expected.count(s.fileName) && s.words.count(common)) holding.insert(s.fileName);
        const QDateTime from(first, QTime(0, 0));
        const QDateTime to(last, QTime(23, 59, 59));
        const json bounds = {{"query", common.toStdString()},
                             {"limit", 10},
                             {"createdAfter", from.toOffsetFromUtc(from.offsetFromUtc()).toString(Qt::ISODate).toStdString()},
                             {"createdBefore", to.toOffsetFromUtc(to.offsetFromUtc()).toString(Qt::ISODate).toStdString()}};
        queries.push_back({QStringLiteral("date bounds"), "screenshots_search", bounds, holding, true});
        queries.push_back({QStringLiteral("date bounds"), "screenshots_text_search", bounds, holding, true});
    }
    return queries;
}

} // namespace glimmerdeck::eval
