/*
 * Answers spelling questions from a Hunspell dictionary. Text is cut at Unicode word boundaries
 * and each piece with a letter is looked up under the mutex, until the first unknown word ends the
 * search.
 */
#include "vectors/HunspellSpellChecker.h"

#include <QFile>
#include <QTextBoundaryFinder>

#include <hunspell/hunspell.hxx>

namespace glimmerdeck {

std::shared_ptr<HunspellSpellChecker> HunspellSpellChecker::english() {
    // The lookup runs once per process, and a null result is kept as well, so a dictionary
    // installed later is noticed only after a restart.
    static const std::shared_ptr<HunspellSpellChecker> shared = []() -> std::shared_ptr<HunspellSpellChecker> {
        const QString base = QStringLiteral("/usr/share/hunspell/en_US");
        const QString aff = base + QStringLiteral(".aff");
        const QString dic = base + QStringLiteral(".dic");
        if (!QFile::exists(aff) || !QFile::exists(dic)) return nullptr;
        return std::make_shared<HunspellSpellChecker>(aff, dic);
    }();
    return shared;
}

HunspellSpellChecker::HunspellSpellChecker(const QString& affixPath, const QString& dictionaryPath)
    : m_hunspell(std::make_unique<Hunspell>(QFile::encodeName(affixPath).constData(),
                                            QFile::encodeName(dictionaryPath).constData())) {}

// Defined here because unique_ptr needs the complete Hunspell type to delete it, and the header
// only declares it.
HunspellSpellChecker::~HunspellSpellChecker() = default;

bool HunspellSpellChecker::isKnownWord(const QString& word) {
    std::lock_guard lock(m_mutex);
    return m_hunspell->spell(word.toStdString());
}

// Text without any letters, empty text included, counts as correctly spelled.
bool HunspellSpellChecker::hasNoMisspelling(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        const QString word = text.mid(start, end - start);
        start = end;
        bool hasLetter = false;
        for (QChar c : word) hasLetter = hasLetter || c.isLetter();
        if (!hasLetter) continue; // spaces, punctuation and numbers
        if (!isKnownWord(word)) return false;
    }
    return true;
}

} // namespace glimmerdeck
