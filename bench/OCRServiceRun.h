#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace glimmerdeck::bench {

// What the app's OCR service made of a set of image files, every recognition asked for at once as the
// app asks them: the text by file path and the seconds from the first request to the last answer.
struct OCRServiceRun {
    QHash<QString, QString> texts;
    double seconds = 0;
};

OCRServiceRun recognizeWithOCRService(const QStringList& paths);

} // namespace glimmerdeck::bench
