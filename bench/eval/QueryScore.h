#pragma once

#include "EvalQuery.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace glimmerdeck::eval {

// The sums over the queries of one kind asked of one tool.
struct Score {
    int queries = 0;
    int failed = 0;
    double recall1 = 0, recall5 = 0, recall10 = 0, reciprocalRank = 0;
    double precision = 0, recall = 0, f1 = 0;
    bool setScored = false;
};

// The file names a tool answered with, best first.
std::vector<QString> answeredFiles(const nlohmann::json& content);
// Scores `files`, a tool's answer to `query`.
void add(Score& score, const Query& query, const std::vector<QString>& files);
// One table of the means, a row per kind and tool.
void printTable(const std::map<std::pair<QString, std::string>, Score>& scores);

} // namespace glimmerdeck::eval
