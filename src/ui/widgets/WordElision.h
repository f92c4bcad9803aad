#pragma once

#include <QFontMetricsF>
#include <QString>

namespace glimmerdeck::ui {

// `text` as it fits in `width` on one line: whole, or cut after its last word that fits with "…"
// after it, never inside a word. A first word that alone does not fit is cut where it must be, as
// QFontMetricsF::elidedText would; nothing is shown when not even "…" fits.
QString elidedAtWord(const QString& text, const QFontMetricsF& metrics, double width);

} // namespace glimmerdeck::ui
