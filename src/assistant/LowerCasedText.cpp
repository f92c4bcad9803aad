#include "assistant/LowerCasedText.h"

#include <algorithm>

namespace glimmerdeck::assistant {

QString lowerCased(QStringView text) {
    if (!std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        return text.toString().toLower();
    }
    QString lowered(text.size(), Qt::Uninitialized);
    QChar* out = lowered.data();
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        *out++ = QChar(unit >= u'A' && unit <= u'Z' ? char16_t(unit + (u'a' - u'A')) : unit);
    }
    return lowered;
}

} // namespace glimmerdeck::assistant
