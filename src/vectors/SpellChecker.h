#pragma once

#include <QString>

namespace glimmerdeck {

// English spelling verdicts for words and short texts.
class SpellChecker {
public:
    virtual ~SpellChecker() = default;
    // True when `text` holds no misspelled word (a text without words holds none). Thread-safe.
    virtual bool hasNoMisspelling(const QString& text) = 0;
};

} // namespace glimmerdeck
