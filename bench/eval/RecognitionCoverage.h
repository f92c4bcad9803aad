#pragma once

#include "EvalScreen.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <map>
#include <utility>

#include <vector>

namespace glimmerdeck::eval {

// How much of what the terminals showed the recogniser read: per screen, the share of its distinct words
// of four letters or more found among the words of its recognised text. Tells a search's misses that come
// from recognition apart from the search's own.
struct RecognitionCoverage {
    int screens = 0;     // with recognised text
    int unanswered = 0;  // no recognised text came back
    double mean = 0, lowest = 0, median = 0;
};

// `recognised`: the recognised text by file name.
RecognitionCoverage recognitionCoverage(const std::vector<Screen>& screens, const QHash<QString, QString>& recognised);

// Sums over screens of how a recogniser's text compares with what the terminals showed, word for word:
// words are the runs of letters and digits (normalizedText), counted with multiplicity, so a word read
// twice where it was shown once counts once.
struct RecognitionQuality {
    int screens = 0;
    long long shown = 0, read = 0, matched = 0; // words shown, words read, words read that were shown
    int phrases = 0, phrasesInOrder = 0;        // phrases whose words the text holds together and in order
    double recall() const { return shown ? double(matched) / double(shown) : 0; }
    double precision() const { return read ? double(matched) / double(read) : 0; }
    double phraseShare() const { return phrases ? double(phrasesInOrder) / double(phrases) : 0; }
    void add(const RecognitionQuality& other);
};

// One screen's figures; `phrases` are those of recognitionPhrases for this screen.
RecognitionQuality recognitionQuality(const Screen& screen, const QString& recognised, const QStringList& phrases);

// By kind (kindsOf, and "all"), for each reader: the figures over the screens of that kind.
using QualityByKind = std::map<QString, std::vector<RecognitionQuality>>;
QualityByKind qualityByKind(const std::vector<Screen>& screens, const std::vector<QHash<QString, QString>>& readers,
                            const std::vector<std::pair<QString, QString>>& phrases);
// A table of `byKind`: per kind the screens, then recall, precision and phrase share per reader.
void printQualityTable(const QualityByKind& byKind, const QStringList& readerNames);

} // namespace glimmerdeck::eval
