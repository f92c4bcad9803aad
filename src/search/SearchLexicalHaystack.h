#pragma once

#include <QSet>
#include <QString>

#include <optional>

namespace glimmerdeck::search {

// The searchable texts of one screenshot, normalised, with their token sets.
struct SearchLexicalHaystack {
    std::optional<QString> normalizedOCRText; // absent when the screenshot has no recognised text
    QSet<QString> ocrTokens;
    std::optional<QString> normalizedDescription; // the supplemental text
    QSet<QString> descriptionTokens;
};

// Each present text normalised and tokenised; an absent one stays absent with no tokens.
SearchLexicalHaystack makeLexicalHaystack(const std::optional<QString>& ocrText,
                                          const std::optional<QString>& descriptiveText);

} // namespace glimmerdeck::search
