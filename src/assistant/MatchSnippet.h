#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace glimmerdeck::assistant {

// An excerpt of `text` of at most `maximumLength` characters (plus the ellipses) around the first
// whole-word occurrence of the normalised query, else of the first term that has one: white-space
// runs collapsed to single spaces, 70 characters of context before the anchor, "..." where text was
// cut. Without an anchor the text's first maximumLength - 3 characters and "...". A text that is
// blank gives nothing; one that fits is returned whole. Pure; any thread.
std::optional<QString> makeMatchSnippet(QStringView text, QStringView query, const QStringList& terms,
                                        qsizetype maximumLength);

} // namespace glimmerdeck::assistant
