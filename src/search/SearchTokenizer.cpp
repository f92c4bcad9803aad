#include "search/SearchTokenizer.h"

#include "library/CharacterCount.h"

namespace glimmerdeck::search {

namespace {

enum class CodePointKind { separator, wordCharacter, combiningMark };

CodePointKind kindOf(char32_t codePoint) {
    if (codePoint < 0x80) {
        const bool alphanumeric = (codePoint >= u'a' && codePoint <= u'z') || (codePoint >= u'A' && codePoint <= u'Z') ||
                                  (codePoint >= u'0' && codePoint <= u'9');
        return alphanumeric ? CodePointKind::wordCharacter : CodePointKind::separator;
    }
    switch (QChar::category(codePoint)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return CodePointKind::wordCharacter;
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return CodePointKind::combiningMark;
    default:
        return CodePointKind::separator;
    }
}

} // namespace

void forEachSearchToken(QStringView text, const std::function<void(QStringView)>& sink) {
    // Most texts come lower-cased already (the index is fed normalised text): those are read where
    // they lie instead of being copied.
    const QString raw = QString::fromRawData(text.constData(), text.size());
    const QString lower = raw.isLower() ? raw : raw.toLower();
    const QStringView view(lower);
    qsizetype tokenStart = -1;
    auto finishToken = [&](qsizetype end) {
        if (tokenStart < 0) return;
        const QStringView token = view.sliced(tokenStart, end - tokenStart);
        if (token.size() >= 2 && library::characterCount(token) >= 2) sink(token);
        tokenStart = -1;
    };
    for (qsizetype i = 0; i < view.size();) {
        char32_t codePoint = view[i].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(codePoint) && i + 1 < view.size() && view[i + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(view[i], view[i + 1]);
            width = 2;
        }
        switch (kindOf(codePoint)) {
        case CodePointKind::wordCharacter:
            if (tokenStart < 0) tokenStart = i;
            break;
        case CodePointKind::combiningMark:
            break; // part of the character before it; outside a word it is skipped
        case CodePointKind::separator:
            finishToken(i);
            break;
        }
        i += width;
    }
    finishToken(view.size());
}

QStringList tokenizeSearchText(QStringView text) {
    QStringList tokens;
    forEachSearchToken(text, [&](QStringView token) { tokens.append(token.toString()); });
    return tokens;
}

QList<TextIndexUpdate> makeTextIndexUpdates(const QHash<QString, QString>& texts) {
    QList<TextIndexUpdate> updates;
    updates.reserve(texts.size());
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        TextIndexUpdate update{it.key(), {}};
        // Room for about one token in eight characters, and a repeated token is not copied again.
        update.tokens.reserve(it.value().size() / 8);
        forEachSearchToken(it.value(), [&](QStringView token) {
            if (!update.tokens.contains(QString::fromRawData(token.constData(), token.size())))
                update.tokens.insert(token.toString());
        });
        updates.append(std::move(update));
    }
    return updates;
}

} // namespace glimmerdeck::search
