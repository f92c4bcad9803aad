#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace glimmerdeck::eval {

// What Tesseract's own command-line program makes of the same files, `parallel` at a time, each
// process on one thread (as the app runs one recognition per thread): the text by file path and the
// seconds the whole set took. Throws std::runtime_error when the program is missing or fails.
struct CommandLineRecognition {
    QHash<QString, QString> texts;
    double seconds = 0;
};

CommandLineRecognition recognizeWithCommandLine(const QStringList& paths, int parallel);

} // namespace glimmerdeck::eval
