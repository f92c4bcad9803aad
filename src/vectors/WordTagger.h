#pragma once

#include <QString>

#include <vector>

namespace glimmerdeck {

// Word-by-word tags of a text: its lexical class and, for names, the kind of name. Whitespace and
// punctuation come back as tokens of their own.
class WordTagger {
public:
    enum class LexicalClass { noun, adjective, number, otherWord, whitespace, punctuation };
    enum class NameType { none, personalName, placeName, organizationName };
    struct Token {
        QString text;
        LexicalClass lexicalClass = LexicalClass::otherWord;
        NameType nameType = NameType::none;
    };

    virtual ~WordTagger() = default;
    // The tokens of `text` in order; together they cover the whole text. Thread-safe.
    virtual std::vector<Token> tag(const QString& text) = 0;
};

} // namespace glimmerdeck
