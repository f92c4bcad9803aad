#pragma once

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <QString>

#include <gtest/gtest.h>

namespace glimmerdeck::ui::detailGrabs {

// The light and dark palettes the detail sheet's pieces are grabbed in: a desktop's window, base,
// text and accent roles of either kind.
inline QPalette palette(bool dark) {
    QPalette palette;
    const auto set = [&palette](QPalette::ColorRole role, QColor color) { palette.setColor(QPalette::All, role, color); };
    set(QPalette::Window, dark ? QColor(0x1f, 0x1f, 0x22) : QColor(0xf4, 0xf4, 0xf5));
    set(QPalette::WindowText, dark ? QColor(0xe8, 0xe8, 0xea) : QColor(0x1c, 0x1c, 0x1e));
    set(QPalette::Base, dark ? QColor(0x2b, 0x2b, 0x2f) : QColor(0xff, 0xff, 0xff));
    set(QPalette::AlternateBase, dark ? QColor(0x33, 0x33, 0x38) : QColor(0xee, 0xee, 0xf0));
    set(QPalette::Text, dark ? QColor(0xe8, 0xe8, 0xea) : QColor(0x1c, 0x1c, 0x1e));
    set(QPalette::Button, dark ? QColor(0x35, 0x35, 0x3a) : QColor(0xe9, 0xe9, 0xec));
    set(QPalette::ButtonText, dark ? QColor(0xe8, 0xe8, 0xea) : QColor(0x1c, 0x1c, 0x1e));
    set(QPalette::Mid, dark ? QColor(0x48, 0x48, 0x4e) : QColor(0xc6, 0xc6, 0xcb));
    set(QPalette::Highlight, dark ? QColor(0x4c, 0x9a, 0xff) : QColor(0x0a, 0x62, 0xd6));
    set(QPalette::HighlightedText, QColor(0xff, 0xff, 0xff));
    set(QPalette::PlaceholderText, dark ? QColor(0x8e, 0x8e, 0x93) : QColor(0x8a, 0x8a, 0x8e));
    return palette;
}

inline QString paletteName(bool dark) { return dark ? QStringLiteral("dark") : QStringLiteral("light"); }

// Saves a grab into `folder` and, when GLIMMERDECK_GRAB_DIR is set, there too, to look at.
inline void save(const QImage& image, const QString& folder, const QString& name) {
    ASSERT_TRUE(image.save(QDir(folder).filePath(name)));
    if (const QByteArray grabs = qgetenv("GLIMMERDECK_GRAB_DIR"); !grabs.isEmpty()) {
        const QDir dir(QString::fromLocal8Bit(grabs));
        QDir().mkpath(dir.path());
        ASSERT_TRUE(image.save(dir.filePath(name)));
    }
}

// Perceived lightness, 0 to 1.
inline double luminance(QColor color) { return 0.2126 * color.redF() + 0.7152 * color.greenF() + 0.0722 * color.blueF(); }

} // namespace glimmerdeck::ui::detailGrabs
