/*
 * Splits text at Unicode word boundaries and gives each piece one lexical class, then tries the
 * dictionary to turn some of them into names. Class tests run in a fixed order and the first match
 * wins, so the order of the branches in tag() is part of the rules. The word lists and the
 * adjective test work on lower-cased text, while the name test needs the original capitals. Tokens
 * cover the input without gaps, so spaces and punctuation come back as tokens too, and empty text
 * gives an empty list.
 */
#include "vectors/SimpleWordTagger.h"

#include "vectors/HunspellSpellChecker.h"

#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>

namespace glimmerdeck {

namespace {

// Built once, on the first call. Lookups use lower-cased text, so an entry with a capital would
// never match.
const QSet<QString>& functionWords() {
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char* w :
             {"a", "an", "the", "this", "that", "these", "those", "my", "your", "his", "her", "its", "our", "their", "i",
              "me", "you", "he", "she", "it", "we", "they", "them", "us", "him", "what", "which", "who", "whom", "whose",
              "when", "where", "why", "how", "of", "in", "on", "at", "by", "for", "with", "from", "to", "into", "onto",
              "about", "over", "under", "after", "before", "between", "through", "during", "without", "within", "and",
              "or", "but", "nor", "so", "yet", "if", "then", "than", "as", "not", "no", "is", "are", "was", "were", "be",
              "been", "being", "am", "do", "does", "did", "have", "has", "had", "can", "could", "will", "would",
              "shall", "should", "may", "might", "must", "show", "find", "get", "make", "see", "look", "go", "very",
              "too", "also", "just", "only", "all", "any", "some", "each", "every", "there", "here"}) {
            set.insert(QString::fromLatin1(w));
        }
        return set;
    }();
    return words;
}

const QSet<QString>& commonAdjectives() {
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char* w :
             {"red", "blue", "green", "yellow", "orange", "purple", "pink", "black", "white", "grey", "gray", "brown",
              "dark", "light", "bright", "big", "small", "large", "little", "tiny", "huge", "long", "short", "tall",
              "old", "new", "young", "good", "bad", "great", "happy", "sad", "hot", "cold", "warm", "cool", "blurry",
              "sunny", "cloudy", "empty", "full", "open", "closed", "clean", "dirty", "beautiful", "cute", "funny",
              "modern", "vintage", "round", "square", "flat", "wide", "narrow", "high", "low", "first", "last"}) {
            set.insert(QString::fromLatin1(w));
        }
        return set;
    }();
    return words;
}

// Expects lower-case input. An ending counts only after at least three letters: "snowy" is "snow"
// plus "y" and matches, while "sky" leaves just "sk" and does not. Words in "ity" and "ary" would
// match through the final "y", so they are excluded, which keeps "city" and "library" nouns.
bool looksLikeAdjective(const QString& lower) {
    if (commonAdjectives().contains(lower)) return true;
    static const QRegularExpression endings(QStringLiteral("^\\p{L}{3,}(ful|ous|ive|able|ible|less|ish|ic|al|y)$"));
    return endings.match(lower).hasMatch() && !lower.endsWith(QLatin1String("ity")) && !lower.endsWith(QLatin1String("ary"));
}

} // namespace

SimpleWordTagger::SimpleWordTagger(std::shared_ptr<HunspellSpellChecker> dictionary) : m_dictionary(std::move(dictionary)) {}

// Without a dictionary no word is ever a name. Single characters and words that start in lower
// case are turned away before any lookup.
WordTagger::NameType SimpleWordTagger::nameTypeOf(const QString& word) const {
    if (!m_dictionary || word.size() < 2 || !word.front().isUpper()) return NameType::none;
    const QString lower = word.toLower();
    const QString rest = word.mid(1);
    if (rest == rest.toLower()) {
        // "Mary" is only known capitalised; "Rose" is also a common word.
        return m_dictionary->isKnownWord(word) && !m_dictionary->isKnownWord(lower) ? NameType::personalName : NameType::none;
    }
    // For "NASA" the rest "ASA" differs from "asa", so the branch above is skipped and this one
    // applies if "nasa" is unknown. Mixed case such as "McDonald" fails both tests.
    if (word == word.toUpper() && !m_dictionary->isKnownWord(lower)) return NameType::organizationName;
    return NameType::none;
}

std::vector<WordTagger::Token> SimpleWordTagger::tag(const QString& text) {
    static const QRegularExpression number(QStringLiteral("^[+-]?\\d+([.,:]\\d+)*$"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    std::vector<Token> tokens;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        Token token;
        token.text = text.mid(start, end - start);
        start = end;
        bool allSpace = true, anyLetterOrNumber = false, allLetters = true;
        // The loop sees UTF-16 units, so an emoji made of two surrogates holds no letter or number
        // and ends up as punctuation. Straight and curly apostrophes count as letters here, which
        // keeps "don't" a word.
        for (QChar c : token.text) {
            allSpace = allSpace && c.isSpace();
            anyLetterOrNumber = anyLetterOrNumber || c.isLetterOrNumber();
            allLetters = allLetters && (c.isLetter() || c == QLatin1Char('\'') || c == QChar(0x2019));
        }
        const QString lower = token.text.toLower();
        if (allSpace) {
            token.lexicalClass = LexicalClass::whitespace;
        } else if (!anyLetterOrNumber) {
            token.lexicalClass = LexicalClass::punctuation;
        } else if (number.match(token.text).hasMatch()) {
            token.lexicalClass = LexicalClass::number;
        } else if (!allLetters || functionWords().contains(lower)) {
            // Has to come before the adjective test: "very" is "ver" plus "y" and would otherwise
            // pass as an adjective.
            token.lexicalClass = LexicalClass::otherWord;
        } else if (looksLikeAdjective(lower)) {
            token.lexicalClass = LexicalClass::adjective;
        } else {
            token.lexicalClass = LexicalClass::noun;
        }
        // Adjectives and numbers are not tested for names. Other words are, because a mixed token
        // such as "MP3" lands there; if "mp3" is unknown it becomes an organisation and its class
        // changes to noun.
        if (token.lexicalClass == LexicalClass::noun || token.lexicalClass == LexicalClass::otherWord) {
            token.nameType = nameTypeOf(token.text);
            if (token.nameType != NameType::none) token.lexicalClass = LexicalClass::noun;
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

} // namespace glimmerdeck
