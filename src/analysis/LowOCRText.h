#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace glimmerdeck {

// Whether a screenshot's recognised text says too little to stand for it: absent or blank, or a
// trimmed text of at most 160 characters with fewer than 13 words of two or more characters. Words
// are those of splitIntoWords; characters are grapheme clusters. Such screenshots are
// matched by their pixels and described by the visual-description model instead.
bool isLowOCRText(const std::optional<QString>& text);

// The maximal runs of characters (grapheme clusters) that are Unicode letters or numbers, in order;
// every other character separates words.
QStringList splitIntoWords(QStringView text);

} // namespace glimmerdeck
