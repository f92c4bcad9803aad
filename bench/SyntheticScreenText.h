/*
 * Generates repeatable screen-like text for benchmarks. The constructor builds a ranked vocabulary
 * and then a table of running weights over it; nextText draws words through that table and mixes
 * in phrases and identifiers. Texts, days and identifiers all draw from one random engine, so the
 * same seed gives the same data only if the calls come in the same order. The vocabulary has its
 * own fixed seed and is the same for every instance.
 */
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <unordered_set>
#include <vector>

namespace glimmerdeck::bench {

// Deterministic text that reads like the recognised text of screenshots: 50–400 words per text drawn
// from a Zipf–Mandelbrot law over a ranked vocabulary (common English and interface words first,
// then made-up words), in lines of a few words with some capitals and punctuation, with interface
// phrases now and then and about 3 % identifiers (addresses, numbers, versions, dates).
class SyntheticScreenText {
public:
    static constexpr std::size_t kVocabularySize = 60000;
    // With the shift of 2.7, the second word is drawn about 77 % as often as the first, (3.7 /
    // 4.7)^1.07; with no shift it would be about 48 %. The shift flattens the head of the curve
    // and hardly touches the tail.
    static constexpr double kZipfExponent = 1.07;
    static constexpr double kZipfShift = 2.7;
    static constexpr double kIdentifierShare = 0.03;
    // Both shares are chances per piece drawn, not per character. nextText stacks them on one
    // roll: below 0.03 is an identifier, from 0.03 up to 0.04 a phrase, and the rest a vocabulary
    // word.
    static constexpr double kPhraseShare = 0.01;

    // Two-word interface phrases, also the phrase queries of the benchmark.
    static const QStringList& phrases() {
        // Each entry must stay exactly two words, since nextText counts a phrase as two.
        static const QStringList list = QStringLiteral(
            "privacy policy|sign in|last updated|learn more|new message|search results|pull request|user name|"
            "log out|dark mode|release notes|error message|file name|order number|tracking number|payment method|"
            "shipping address|home page|read more|meeting notes|due date|project plan|build failed|unit tests|"
            "main branch|copy link|open file|save changes|font size|screen time|battery level|network settings|"
            "account settings|delivery status|invoice total|terms apply|download complete|sync paused|"
            "storage full|update available")
                                            .split(QLatin1Char('|'));
        return list;
    }

    // The first and last day of the dates written into texts (and of the creation dates).
    static QDate firstDay() { return QDate(2022, 1, 1); }
    static QDate lastDay() { return QDate(2024, 12, 31); }

    // The order matters: the weights are computed for as many ranks as the vocabulary holds, so an
    // empty word list would leave an empty table. The seed steers the draws, not the words.
    explicit SyntheticScreenText(std::uint32_t seed) : m_rng(seed) {
        buildVocabulary();
        buildCumulativeWeights();
    }

    // The vocabulary by rank, most frequent first.
    const std::vector<QString>& words() const { return m_words; }

    // Builds the text piece by piece, each followed by optional punctuation and a separator.
    // Changing the number or order of random draws here changes every later text and day from the
    // same instance.
    QString nextText() {
        std::uniform_int_distribution<int> wordCount(50, 400);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const int count = wordCount(m_rng);
        QString text;
        // A size hint of eight characters per word, to spare reallocations; 400 words reserve
        // 3,200. Longer text still grows as needed.
        text.reserve(count * 8);
        int lineLength = 0;
        bool lineStart = true;
        for (int written = 0; written < count; ++written) {
            const double roll = unit(m_rng);
            QString piece;
            if (roll < kIdentifierShare) {
                piece = identifier();
            } else if (roll < kIdentifierShare + kPhraseShare) {
                piece = phrases()[static_cast<qsizetype>(m_rng() % static_cast<std::uint32_t>(phrases().size()))];
                // The phrase's second word is counted here. A phrase drawn for the last slot
                // therefore takes the text one word past count.
                ++written;
            } else {
                piece = m_words[sampleRank()];
            }
            // Interface labels and line starts are capitalised.
            if (lineStart || unit(m_rng) < 0.08) piece[0] = piece[0].toUpper();
            text += piece;
            // One roll settles the punctuation: 4 % comma, 2 % full stop, 1 % colon, otherwise
            // nothing. A roll of 0.05 gives a full stop.
            const double punctuation = unit(m_rng);
            if (punctuation < 0.04) text += QLatin1Char(',');
            else if (punctuation < 0.06) text += QLatin1Char('.');
            else if (punctuation < 0.07) text += QLatin1Char(':');
            // A line gets at least three pieces, then ends with a 15 % chance after each one, so
            // it averages about 2 + 1 / 0.15, or 8.7 pieces. No roll is drawn for the first two.
            lineStart = ++lineLength >= 3 && unit(m_rng) < 0.15;
            if (lineStart) lineLength = 0;
            // The last piece gets a separator too, so texts can be appended to each other without
            // joining two words.
            text += lineStart ? QLatin1Char('\n') : QLatin1Char(' ');
        }
        return text;
    }

    // A day in the range, uniformly.
    QDate nextDay() {
        // Both ends are included: the offset runs from 0 to 1095, which covers the 1,096 days of
        // the three years.
        std::uniform_int_distribution<qint64> offset(0, firstDay().daysTo(lastDay()));
        return firstDay().addDays(offset(m_rng));
    }

    // Hands out the generator's own engine, not a copy: each number a caller draws shifts all
    // later texts and days.
    std::mt19937& rng() { return m_rng; }

private:
    // Frequent words of English prose and of application interfaces, roughly by frequency.
    static const char* commonWords() {
        // The position in this list sets a word's rank. Adjacent literals are joined as they
        // stand, so each line but the last needs its trailing space, or two words would fuse.
        // Repeated words are harmless: the first occurrence sets the rank.
        return "the of and to a in is you that it for on with as are this be at or your by from not have "
               "all new more an was we will can if but about my file edit view settings help one page "
               "home search our they has their there so which up out do no time he what when been would "
               "use other he his like into than its only some open close save cancel ok yes back next "
               "also any how may these two first just over after most see well share copy paste delete "
               "undo redo window tools format insert account profile sign log password email message "
               "send reply forward inbox draft sent archive trash folder document download upload "
               "update install version release build run debug test error warning info status ready "
               "loading done failed success online offline connected network wifi battery sound display "
               "privacy security notifications general advanced about system preferences options "
               "select all none clear reset apply confirm continue skip finish start stop pause play "
               "previous today yesterday tomorrow week month year day hour minute second ago now "
               "name date size type kind modified created added total amount price order invoice "
               "receipt payment card number address phone city country state code zip shipping "
               "delivery tracking cart checkout buy sell item items quantity subtotal tax discount "
               "free trial subscription plan monthly annual upgrade learn read write comment like "
               "follow following followers post posts feed story stories photo photos video videos "
               "image images music library playlist album artist song podcast episode watch later "
               "calendar event meeting invite accept decline tentative reminder note notes task tasks "
               "project team member members admin owner guest user users group groups channel "
               "thread threads chat call mute camera microphone screen present recording record "
               "branch commit merge pull request issue issues review approve changes files line lines "
               "function class return value string list table column row cell sheet chart report "
               "data source target output input result results query filter sort ascending descending "
               "should could would there where while because through between under again against "
               "never always often still even every each both few many much such own same very "
               "make made take taken give given find found know known think thought come came want "
               "need needed keep kept let put set get got show shown try tried ask asked work works "
               "people person company business service services product products customer support "
               "contact terms policy conditions agree agreement cookies accept manage preferences "
               "receive received sending delivered pending processing shipped returned refund "
               "balance transfer bank transaction transactions statement available storage memory "
               "usage space left remaining complete progress percent minutes seconds hours days "
               "monday tuesday wednesday thursday friday saturday sunday january february march "
               "april june july august september october november december morning evening night "
               "important urgent priority low high medium level levels score points total average "
               "weather temperature forecast rain cloudy sunny wind humidity map maps route traffic "
               "directions nearby restaurant hotel flight booking reservation ticket tickets gate "
               "boarding seat departure arrival terminal passenger baggage confirmation reference";
    }

    void buildVocabulary() {
        std::unordered_set<std::u16string> seen;
        // Appends a word only while there is room and it hasn't been seen, so ranks stay unique
        // and the size never passes kVocabularySize.
        const auto add = [&](const QString& word) {
            if (m_words.size() < kVocabularySize && seen.insert(word.toStdU16String()).second) m_words.push_back(word);
        };
        for (const QString& word : QString::fromLatin1(commonWords()).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            add(word);
        // Pronounceable made-up words of 2 to 5 syllables, the longer ones rarer.
        static const char* const onsets[] = {"b", "br", "c", "ch", "cl", "d", "dr", "f", "fl", "g", "gr", "h",
                                              "j", "k", "l", "m", "n", "p", "pl", "pr", "qu", "r", "s", "sh",
                                              "sl", "st", "t", "th", "tr", "v", "w", "z"};
        static const char* const nuclei[] = {"a", "e", "i", "o", "u", "ai", "ea", "ee", "io", "ou", "y"};
        // Three of the twelve entries are empty on purpose, so about a quarter of the syllables
        // end in their vowel.
        static const char* const codas[] = {"", "", "", "n", "r", "s", "t", "l", "m", "nd", "st", "ck"};
        std::mt19937 words(7);
        // Loops on the size reached, not on a fixed number of tries, because add drops duplicates.
        while (m_words.size() < kVocabularySize) {
            // The smaller of two draws from 0 to 7, halved, gives 0 to 3 and leans low: about 44 %
            // of the words get two syllables, 31 % three, 19 % four and 6 % five. Draws of 5 and 3
            // give 3 / 2 = 1, so three syllables.
            const int syllables = 2 + static_cast<int>(std::min<std::uint32_t>(words() % 8, words() % 8) / 2);
            QString word;
            for (int s = 0; s < syllables; ++s) {
                // Separate statements fix the order of the three draws, which keeps the vocabulary
                // repeatable.
                word += QLatin1String(onsets[words() % std::size(onsets)]);
                word += QLatin1String(nuclei[words() % std::size(nuclei)]);
                word += QLatin1String(codas[words() % std::size(codas)]);
            }
            add(word);
        }
    }

    // P(rank k) ∝ 1 / (k + 1 + shift)^exponent.
    void buildCumulativeWeights() {
        m_cumulative.reserve(m_words.size());
        double sum = 0;
        for (std::size_t k = 0; k < m_words.size(); ++k) {
            // Running sums are stored without normalising, so the last entry is the total weight.
            // They rise with rank, as the binary search in sampleRank requires.
            sum += 1.0 / std::pow(double(k + 1) + kZipfShift, kZipfExponent);
            m_cumulative.push_back(sum);
        }
    }

    std::size_t sampleRank() {
        std::uniform_real_distribution<double> weight(0.0, m_cumulative.back());
        // Picks the first rank whose running sum exceeds the draw, so each rank is hit in
        // proportion to its own weight. The sums start at about 0.247 and 0.438, so a draw of 0.3
        // lands on rank 1.
        const auto it = std::upper_bound(m_cumulative.begin(), m_cumulative.end(), weight(m_rng));
        // If rounding makes the draw equal the total, the search returns the end; the clamp turns
        // that into the last valid rank.
        return std::min<std::size_t>(static_cast<std::size_t>(it - m_cumulative.begin()), m_words.size() - 1);
    }

    // Picks one of four kinds with equal chance: a web address, an order number or price, a
    // version, or a date. nextText counts the result as one word even when a date spells out as
    // three.
    QString identifier() {
        switch (m_rng() % 4) {
        case 0:
            return QStringLiteral("https://www.%1.com/%2/%3").arg(m_words[sampleRank()], m_words[sampleRank()]).arg(m_rng() % 100000);
        case 1:
            // Adding 10000 keeps order numbers at five digits, 10000 to 99999. Cents are padded
            // with a zero, so 12 and 5 give $12.05.
            return m_rng() % 2 ? QStringLiteral("#%1").arg(10000 + m_rng() % 90000)
                               : QStringLiteral("$%1.%2").arg(m_rng() % 5000).arg(m_rng() % 100, 2, 10, QLatin1Char('0'));
        case 2:
            return QStringLiteral("v%1.%2.%3").arg(m_rng() % 20).arg(m_rng() % 30).arg(m_rng() % 50);
        default: {
            // The day comes from the same range as the creation dates, then gets one of three
            // forms: March 5, 2024, 2024-03-05 or 03/05/2024.
            const QDate day = nextDay();
            switch (m_rng() % 3) {
            case 0: return day.toString(QStringLiteral("MMMM d, yyyy"));
            case 1: return day.toString(Qt::ISODate);
            default: return day.toString(QStringLiteral("MM/dd/yyyy"));
            }
        }
        }
    }

    std::mt19937 m_rng;
    // The index is the rank, and m_cumulative runs parallel to it; both are filled in the
    // constructor and not changed afterwards.
    std::vector<QString> m_words;
    std::vector<double> m_cumulative;
};

} // namespace glimmerdeck::bench
