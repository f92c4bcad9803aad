#pragma once

#include "vectors/SpellChecker.h"

#include <memory>
#include <mutex>

class Hunspell;

namespace glimmerdeck {

// The spelling checker over a Hunspell dictionary (en_US by default). Numbers are never misspelled.
class HunspellSpellChecker final : public SpellChecker {
public:
    // The system's American English dictionary; nullptr when it is not installed.
    static std::shared_ptr<HunspellSpellChecker> english();

    HunspellSpellChecker(const QString& affixPath, const QString& dictionaryPath);
    ~HunspellSpellChecker() override;

    bool hasNoMisspelling(const QString& text) override;
    // Hunspell's verdict on one word exactly as written (letter case matters for proper nouns).
    bool isKnownWord(const QString& word);

private:
    std::mutex m_mutex; // a Hunspell object is not safe for concurrent use
    std::unique_ptr<Hunspell> m_hunspell;
};

} // namespace glimmerdeck
