#pragma once

#include <QString>
#include <QStringView>

namespace glimmerdeck::assistant {

// The text lower-cased by the Unicode default case mapping, locale-independent, as
// QString::toLower() does it, with a fast path for text that is all ASCII (most recognised text),
// where the general mapping costs about ten times as much. Pure; any thread.
QString lowerCased(QStringView text);

} // namespace glimmerdeck::assistant
