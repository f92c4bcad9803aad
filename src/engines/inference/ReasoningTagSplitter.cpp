#include "engines/inference/ReasoningTagSplitter.h"

#include <algorithm>

namespace glimmerdeck::inference {

void ReasoningTagSplitter::append(std::vector<Segment>& out, bool reasoning, const QString& text) {
    if (text.isEmpty()) return;
    if (!out.empty() && out.back().reasoning == reasoning) {
        out.back().text += text;
    } else {
        out.push_back({reasoning, text});
    }
}

std::vector<ReasoningTagSplitter::Segment> ReasoningTagSplitter::push(const QString& piece) {
    static const QString opening = QStringLiteral("<think>");
    static const QString closing = QStringLiteral("</think>");
    std::vector<Segment> out;
    m_pending += piece;
    for (;;) {
        const QString& tag = m_reasoning ? closing : opening;
        const qsizetype at = m_pending.indexOf(tag);
        if (at >= 0) {
            append(out, m_reasoning, m_pending.left(at));
            m_pending.remove(0, at + tag.size());
            m_reasoning = !m_reasoning;
            continue;
        }
        // Keep the longest tail that could still grow into the tag.
        qsizetype keep = std::min(m_pending.size(), tag.size() - 1);
        while (keep > 0 && !m_pending.endsWith(QStringView(tag).left(keep))) --keep;
        append(out, m_reasoning, m_pending.left(m_pending.size() - keep));
        m_pending.remove(0, m_pending.size() - keep);
        return out;
    }
}

std::vector<ReasoningTagSplitter::Segment> ReasoningTagSplitter::finish(const QString& piece) {
    std::vector<Segment> out = push(piece);
    append(out, m_reasoning, m_pending);
    m_pending.clear();
    m_reasoning = false;
    return out;
}

} // namespace glimmerdeck::inference
