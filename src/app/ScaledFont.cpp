/*
 * Derives font sizes from the ratio of the application font to the system font, then builds the
 * fonts.
 */
#include "app/ScaledFont.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace glimmerdeck::app {

qreal ScaledFont::environmentTextScale() {
    const qreal system = QFontDatabase::systemFont(QFontDatabase::GeneralFont).pointSizeF();
    const qreal current = QGuiApplication::font().pointSizeF();
    // Qt reports -1 for a font sized in pixels, which would make the ratio meaningless.
    if (system <= 0 || current <= 0) return 1;
    return current / system;
}

QFont ScaledFont::font(qreal textScale) const {
    QFont font = design == Design::monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                              : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (design == Design::serif) {
        font.setStyleHint(QFont::Serif);
        // Replaces the system family, which would otherwise win over the serif hint.
        font.setFamilies({font.defaultFamily()});
    }
    font.setPointSizeF(scaledSize(textScale));
    font.setWeight(weight);
    return font;
}

} // namespace glimmerdeck::app
