#pragma once

#include "EvalScreen.h"

#include <nlohmann/json.hpp>

#include <QDate>
#include <QString>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace glimmerdeck::eval {

// One question to one tool and the screenshots (file names) that answer it.
struct Query {
    QString kind;
    std::string tool;
    nlohmann::json arguments;
    std::set<QString> expected;
    bool setScored = false; // dates: the returned set is what counts, not the ranking
};

// Exact phrases, distinctive words and misspellings of such words from the screens' text, and the code of
// whole numbered lines (without their numbers) from code views, each asked of screenshots_search and
// screenshots_text_search.
std::vector<Query> lexicalQueries(const std::vector<Screen>& screens);
// What recognition must keep in order for phrase searches to find a screen, by file name: per screen up
// to two phrases each of three to six words from different lines (one screen's phrases may share a line),
// and on code views up to eight numbered lines' code.
std::vector<std::pair<QString, QString>> recognitionPhrases(const std::vector<Screen>& screens);
// The periods of the screens' dates in several phrasings per form (DatePhrasing), each asked of
// screenshots_fetch_by_date and of screenshots_search; and a common word of each month's screens within
// that month's bounds, asked of both searches.
std::vector<Query> dateQueries(const std::vector<Screen>& screens, QDate today);

} // namespace glimmerdeck::eval
