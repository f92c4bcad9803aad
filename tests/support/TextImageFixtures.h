#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

namespace glimmerdeck::fixtures {

// Images with known text, drawn with the DejaVu fonts (fonts-dejavu-core), for real recognition in
// tests and benchmarks.

struct TextImage {
    QImage image;
    QStringList words; // every word drawn, in drawing order
};

enum class ScreenKind { document, userInterface, darkCodeEditor };

// Lines of text on a plain background; `dark` draws light text on a near-black background.
TextImage renderLines(const QStringList& lines, QSize size, bool dark = false, int pixelSize = 28);

// A screenshot-like 1920×1080 (or `size`) image of the given kind, drawn deterministically from `seed`.
TextImage renderScreen(ScreenKind kind, QSize size = {1920, 1080}, unsigned seed = 1);

// Lower-cased alphanumeric words of a text (what word recall compares).
QStringList wordsOf(const QString& text);

// Share of `drawn` words found in `recognized`, counted with multiplicity.
double wordRecall(const QStringList& drawn, const QString& recognized);

} // namespace glimmerdeck::fixtures
