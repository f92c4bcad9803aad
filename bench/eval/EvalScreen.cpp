/*
 * Loads the evaluation's screens from a folder: each manifest line of two or more tab-separated
 * fields gives one screen, and a text file named after its image gives what it showed. readScreens
 * fills a Screen in a fixed order, the raw text, then its normalized form, then the word set drawn
 * from that form. A missing manifest, a missing text file or a manifest without screens ends the
 * load with an exception.
 */
#include "EvalScreen.h"

#include <QFile>
#include <QRegularExpression>

#include <stdexcept>

namespace glimmerdeck::eval {

QString normalizedText(const QString& text) {
    // Letters outside a-z separate words too: "Naïve-Set(2)" becomes " na ve set 2 ". Trimming
    // before the outer spaces are added leaves exactly one at either end.
    static const QRegularExpression other(QStringLiteral("[^a-z0-9]+"));
    return QLatin1Char(' ') + text.toLower().replace(other, QStringLiteral(" ")).trimmed() + QLatin1Char(' ');
}

QStringList kindsOf(const Screen& screen) {
    QString shows = QStringLiteral("text file");
    // Tested before `numbered`, which readScreens also sets for this view.
    if (screen.view == QStringLiteral("numbered-coloured")) shows = QStringLiteral("coloured code");
    else if (screen.numbered) shows = QStringLiteral("numbered code");
    else if (screen.view == QStringLiteral("prompt")) shows = QStringLiteral("prompt, wallpaper");
    else if (screen.source.startsWith(QStringLiteral("man:"))) shows = QStringLiteral("man page");
    else if (screen.source.startsWith(QStringLiteral("browser:"))) shows = QStringLiteral("browser page");
    return {shows, screen.size, screen.colours};
}

std::vector<Screen> readScreens(const QString& folder) {
    QFile manifest(folder + QStringLiteral("/manifest.tsv"));
    if (!manifest.open(QIODevice::ReadOnly)) throw std::runtime_error("no manifest in " + folder.toStdString());
    static const QRegularExpression word(QStringLiteral("[a-z]+"));
    std::vector<Screen> screens;
    for (const QByteArray& line : manifest.readAll().split('\n')) {
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
        // Skips the empty piece after a final newline. Later columns may be absent: value() then
        // gives an empty string.
        if (fields.size() < 2) continue;
        // Filled by position, so the order must follow the fields of Screen.
        Screen screen{fields[0], QDateTime::fromString(fields[1], Qt::ISODate), {}, {}, {},
                      fields.value(6).startsWith(QStringLiteral("numbered")),
                      fields.value(2) + QLatin1Char('x') + fields.value(3), fields.value(4), fields.value(5), fields.value(6)};
        QFile text(folder + QLatin1Char('/') + QString(screen.fileName).replace(QStringLiteral(".png"), QStringLiteral(".txt")));
        if (!text.open(QIODevice::ReadOnly)) throw std::runtime_error("no text for " + screen.fileName.toStdString());
        screen.text = QString::fromUtf8(text.readAll());
        screen.normalized = normalizedText(screen.text);
        for (const QRegularExpressionMatch& m : word.globalMatch(screen.normalized)) screen.words.insert(m.captured());
        screens.push_back(std::move(screen));
    }
    if (screens.empty()) throw std::runtime_error("an empty manifest in " + folder.toStdString());
    return screens;
}

} // namespace glimmerdeck::eval
