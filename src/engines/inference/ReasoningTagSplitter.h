#pragma once

#include <QString>

#include <vector>

namespace glimmerdeck::inference {

// Separates a model's reasoning, written between "<think>" and "</think>", from its answer in a stream of
// text pieces; the tags belong to neither. A piece that ends in what may be the start of a tag is held
// back until the next piece decides it.
class ReasoningTagSplitter {
public:
    struct Segment {
        bool reasoning = false;
        QString text;
        bool operator==(const Segment&) const = default;
    };

    // Appends `piece` and returns the text decided so far, in order, never two neighbours of one kind.
    std::vector<Segment> push(const QString& piece);
    // Appends the stream's last `piece` and ends it: held-back text is taken as it stands (an unfinished
    // tag is plain text). The splitter is then empty again.
    std::vector<Segment> finish(const QString& piece = {});

private:
    static void append(std::vector<Segment>& out, bool reasoning, const QString& text);

    bool m_reasoning = false;
    QString m_pending;
};

} // namespace glimmerdeck::inference
