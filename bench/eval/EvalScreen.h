#pragma once

#include <QDateTime>
#include <QString>

#include <set>
#include <vector>

namespace glimmerdeck::eval {

// One screenshot of the evaluation and the text its terminal showed.
struct Screen {
    QString fileName;
    QDateTime takenAt;
    QString text;       // as the terminal showed it
    QString normalized; // normalizedText(text)
    std::set<QString> words; // the words of `normalized`, letters only
    bool numbered = false;   // a code view whose lines carry their numbers in a gutter
};

// `text` in lower case, every run of other than letters and digits one space, a space at either end: a
// phrase normalized so is found by QString::contains on whole words only.
QString normalizedText(const QString& text);

// The screens make-screens drew into `folder`, in its manifest's order. Throws std::runtime_error.
std::vector<Screen> readScreens(const QString& folder);

} // namespace glimmerdeck::eval
