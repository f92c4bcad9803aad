#pragma once

#include <QString>
#include <QStringView>

namespace glimmerdeck::assistant {

// A recognised text as assistants see it beside a screenshot: whole up to 150 characters, otherwise
// its first 147 characters and "...".
QString ocrPreview(QStringView text);

} // namespace glimmerdeck::assistant
