#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace glimmerdeck::assistant {

// Where and how a text match was found.
struct SearchMatchInfo {
    std::optional<QString> source;  // "ocr", "summary" or "filename"
    std::optional<QString> snippet; // excerpt of that source's text around the match
    QStringList terms;              // query terms found as whole words there, in query order
    friend bool operator==(const SearchMatchInfo&, const SearchMatchInfo&) = default;
};

} // namespace glimmerdeck::assistant
