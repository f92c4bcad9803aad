/*
 * Turns the tools' JSON answers into file names, sums the measures of each answer against the
 * query's expected set, and prints their means. Every measure is summed for every query, whether
 * ranked or set-scored; only printTable decides which ones show and puts a dash for the others.
 * The division by the number of queries waits until then, so a Score holds plain sums while
 * answers are added.
 */
#include "QueryScore.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace glimmerdeck::eval {

using nlohmann::json;

namespace {

// A mean over `queries`, or a dash where the measure does not apply.
std::string cell(double total, int queries, bool applies) {
    // Both forms are six characters wide, to line up with the table's headings. The floor of 1
    // keeps a row without queries from dividing by zero.
    char text[16];
    if (applies) std::snprintf(text, sizeof text, "%6.3f", total / std::max(1, queries));
    else std::snprintf(text, sizeof text, "%6s", "-");
    return text;
}

} // namespace

// The file names a tool answered with, best first.
std::vector<QString> answeredFiles(const json& content) {
    // The list may be the content itself or stand under one of two keys. An object with neither
    // stays an object and gives no files.
    const json* list = &content;
    if (content.is_object()) {
        if (content.contains("results")) list = &content["results"];
        else if (content.contains("screenshots")) list = &content["screenshots"];
    }
    std::vector<QString> files;
    if (!list->is_array()) return files;
    // A hit without a file name still takes its place as an empty string, so the ranks of those
    // after it hold.
    for (const json& hit : *list) files.push_back(QString::fromStdString(hit.value("filename", std::string())));
    return files;
}

void add(Score& score, const Query& query, const std::vector<QString>& files) {
    ++score.queries;
    // One flag serves the whole sum, so queries added to one Score should agree on it.
    score.setScored = query.setScored;
    // The divisor is the whole expected set, even above k: with four expected files, a right first
    // answer gives a recall at 1 of 0.25.
    const auto recallAt = [&](std::size_t k) {
        std::size_t found = 0;
        for (std::size_t i = 0; i < std::min(k, files.size()); ++i) found += query.expected.count(files[i]);
        return double(found) / double(query.expected.size());
    };
    score.recall1 += recallAt(1);
    score.recall5 += recallAt(5);
    score.recall10 += recallAt(10);
    for (std::size_t i = 0; i < files.size(); ++i)
        if (query.expected.count(files[i])) {
            // Only the first expected file counts: at third place it adds 1/3, and an answer
            // without one adds nothing.
            score.reciprocalRank += 1.0 / double(i + 1);
            break;
        }
    // A set, so a file returned twice counts once. With 4 files returned, 3 of them right and 6
    // expected, p is 0.75, r is 0.5 and F1 is 0.6.
    const std::set<QString> returned(files.begin(), files.end());
    std::size_t right = 0;
    for (const QString& f : returned) right += query.expected.count(f);
    const double p = returned.empty() ? 0 : double(right) / double(returned.size());
    const double r = double(right) / double(query.expected.size());
    score.precision += p;
    score.recall += r;
    score.f1 += p + r > 0 ? 2 * p * r / (p + r) : 0;
}

void printTable(const std::map<std::pair<QString, std::string>, Score>& scores) {
    std::printf("\n%-13s %-26s %4s %4s %6s %6s %6s %6s %6s %6s %6s\n", "kind", "tool", "n", "err", "R@1", "R@5", "R@10",
                "MRR", "P", "R", "F1");
    for (const auto& [key, s] : scores) {
        const bool ranked = !s.setScored;
        std::printf("%-13s %-26s %4d %4d %s %s %s %s %s %s %s\n", key.first.toUtf8().constData(), key.second.c_str(),
                    s.queries, s.failed, cell(s.recall1, s.queries, ranked).c_str(), cell(s.recall5, s.queries, ranked).c_str(),
                    cell(s.recall10, s.queries, ranked).c_str(), cell(s.reciprocalRank, s.queries, ranked).c_str(),
                    cell(s.precision, s.queries, s.setScored).c_str(), cell(s.recall, s.queries, s.setScored).c_str(),
                    cell(s.f1, s.queries, s.setScored).c_str());
    }
}

} // namespace glimmerdeck::eval
