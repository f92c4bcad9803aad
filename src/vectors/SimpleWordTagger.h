#pragma once

#include "vectors/WordTagger.h"

#include <memory>

namespace glimmerdeck {

class HunspellSpellChecker;

// A small rule-based tagger for short search queries. Numbers by pattern; function words (articles,
// pronouns, prepositions, conjunctions, common verbs) are other words; adjectives from a list of
// common ones and typical endings; other words made of letters are nouns. A capitalised word that
// the dictionary knows only capitalised is a personal name, an all-capitals word that it does not
// know in lower case an organisation.
class SimpleWordTagger final : public WordTagger {
public:
    explicit SimpleWordTagger(std::shared_ptr<HunspellSpellChecker> dictionary);
    std::vector<Token> tag(const QString& text) override;

private:
    NameType nameTypeOf(const QString& word) const;
    std::shared_ptr<HunspellSpellChecker> m_dictionary;
};

} // namespace glimmerdeck
