#pragma once

#include "search/TextIndexUpdate.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

namespace glimmerdeck::search {

// The one word tokeniser of search: the lower-cased text cut at every code point that is neither a
// letter (L*) nor a number (N*), keeping the pieces of at least two user-perceived characters, in
// text order, duplicates included. A combining mark stays with the letter or number it follows, as
// it is part of that character. Pure; any thread.
QStringList tokenizeSearchText(QStringView text);

// The same tokens handed one by one to `sink`; each view lives only during its call.
void forEachSearchToken(QStringView text, const std::function<void(QStringView)>& sink);

// The update giving the asset the set of the text's tokens. Pure; any thread.
TextIndexUpdate makeTextIndexUpdate(const QString& assetID, QStringView text);

} // namespace glimmerdeck::search
