#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <string>
#include <vector>

namespace glimmerdeck::search {

// One asset's token set for the token index. The distinct tokens lie in one buffer, each with the
// hash the index's vocabulary finds it by: an update is made off the main thread while its text is
// at hand, so applying it reads contiguous memory instead of a string per token. Tokens are held in
// hash order, which lets the vocabulary's look-up table be visited in order.
class TextIndexUpdate {
public:
    TextIndexUpdate() = default;
    // `tokens` may repeat: each distinct one is held once.
    TextIndexUpdate(QString id, const QStringList& tokens);
    // The same from views that need only live during the call.
    static TextIndexUpdate fromViews(QString id, const std::vector<QStringView>& tokens);

    QString id;

    std::size_t size() const { return m_tokens.size(); }
    bool isEmpty() const { return m_tokens.empty(); }
    QStringView token(std::size_t i) const {
        return QStringView(m_chars.data() + m_tokens[i].offset, qsizetype(m_tokens[i].length));
    }
    std::uint32_t hash(std::size_t i) const { return m_tokens[i].hash; }
    QSet<QString> tokenSet() const;

private:
    struct Token {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        std::uint32_t hash = 0;
    };
    std::u16string m_chars;
    std::vector<Token> m_tokens;
};

} // namespace glimmerdeck::search
