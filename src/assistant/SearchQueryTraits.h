#pragma once

#include <QStringView>

namespace glimmerdeck::assistant {

// What a free-form query looks like to the automatic choice of search mode.
struct SearchQueryTraits {
    bool prefersSemantic = false;
    bool prefersOCR = false;
    friend bool operator==(const SearchQueryTraits&, const SearchQueryTraits&) = default;
};

// Whether the query reads like a description (indicator words, requests, longer phrases) or like
// text copied off the screen (quotes, digits, symbols, capitals in short queries). Pure.
SearchQueryTraits analyzeSearchQuery(QStringView query);

// A single word of letters of at most 10 characters, once trimmed. Pure.
bool isShortSingleWordQuery(QStringView query);

} // namespace glimmerdeck::assistant
