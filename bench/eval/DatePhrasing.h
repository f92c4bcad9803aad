#pragma once

#include <QDate>
#include <QString>

#include <vector>

namespace glimmerdeck::eval {

// A period written as a person asks for it, and the days it covers, first to last.
struct DatePhrasing {
    QString kind;    // "date day", "date month", … one per form
    QString phrase;  // "the week of 12 March 2025"
    QString request; // the phrase inside a request for screenshots: "screenshots from the week of …"
    QDate first;
    QDate last;
};

// Phrasings of the periods that hold some of `days` (the days the screens were taken), several forms
// each: days, months, years, weeks, quarters, halves, ranges, open ranges, and periods counted from
// `today` ("14 days ago", "last year"). Only periods that hold at least one of `days`.
std::vector<DatePhrasing> datePhrasings(const std::vector<QDate>& days, QDate today);

} // namespace glimmerdeck::eval
