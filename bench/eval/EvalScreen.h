#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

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
    QString size;            // "1440x900"
    QString colours;         // "light" or "dark"
    QString source;          // "man:grep", a file path, "browser:<page>", "prompt:<n>"
    QString view;            // "plain", "numbered", "numbered-coloured" or "prompt"
};

// The kinds a screen is counted under in the recognition table: what it shows (man page, text file,
// numbered code, coloured code, a prompt over a wallpaper, browser page), its size and its colours.
QStringList kindsOf(const Screen& screen);

// `text` in lower case, every run of other than letters and digits one space, a space at either end: a
// phrase normalized so is found by QString::contains on whole words only.
QString normalizedText(const QString& text);

// The screens make-screens drew into `folder`, in its manifest's order. Throws std::runtime_error.
std::vector<Screen> readScreens(const QString& folder);

} // namespace glimmerdeck::eval
