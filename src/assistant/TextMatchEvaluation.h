#pragma once

#include "assistant/SearchMatchInfo.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace glimmerdeck::assistant {

// The strict text match of a query against a screenshot's three texts.
struct TextMatch {
    double score = 0;
    int tier = 0; // 3 phrase, 2 every term, 1 some terms
    SearchMatchInfo matchInfo;
};

// The form in which queries and texts are compared: lower-cased (locale-independent), NFC, cut at
// every character that starts with a white-space code point, and joined again with single spaces.
QString normalizedMatchText(QStringView text);

// The terms of a normalised query: the search tokens that are not stop words, without repeats, in
// order of first appearance.
QStringList textSearchTerms(QStringView normalizedQuery);

// A query prepared once for judging many screenshots.
struct TextMatchQuery {
    enum class Mode { phrase, anyTerm, allTerms };
    QString query;     // as given; snippets anchor on it
    QString phrase;    // normalised
    QStringList terms; // of the phrase
    Mode mode = Mode::allTerms;
};

// `matchMode` is "phrase", "any_term" or anything else (all terms), compared lower-cased.
TextMatchQuery prepareTextMatchQuery(QStringView query, QStringView matchMode);

// Judges the query against the recognised text, the description and the file name (in that order,
// weighted 4, 3 and 1) in `matchMode` ("phrase", "any_term", anything else: all terms; compared
// lower-cased) and returns the best qualifying source, or nothing. Absent texts count as empty.
// Pure; any thread.
std::optional<TextMatch> evaluateTextMatch(QStringView query, QStringView matchMode, QStringView fileName,
                                           const std::optional<QString>& ocrText,
                                           const std::optional<QString>& description);
std::optional<TextMatch> evaluateTextMatch(const TextMatchQuery& query, QStringView fileName,
                                           const std::optional<QString>& ocrText,
                                           const std::optional<QString>& description);

} // namespace glimmerdeck::assistant
