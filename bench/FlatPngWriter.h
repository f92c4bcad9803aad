#pragma once

#include <QImage>
#include <QString>

namespace glimmerdeck::bench {

// Writes the image as an 8-bit RGB PNG whose rows are stored as differences from the row above and
// deflated at the fastest level: the same pixels as a default PNG save, several times sooner for the
// flat screens the benchmarks draw by the thousand.
bool writeFlatPng(const QImage& image, const QString& path);

} // namespace glimmerdeck::bench
