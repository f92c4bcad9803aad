#pragma once

#include "sources/ScreenshotContext.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace glimmerdeck::search {

// The one normalisation of lexical search: lower-cased, split at white space (every character with
// the Unicode White_Space property), empty pieces dropped, joined with one space. Punctuation stays.
QString normalizeSearchText(QStringView text);

// The searchable pieces of a web address: the address without user, password, query and fragment,
// its percent-decoded form when that differs, the host, and the host without a leading "www.".
// Nothing unless the address parses with an http, https or ftp scheme and a host.
std::optional<QString> searchableAddressText(const std::optional<QString>& address);

// App name, window title and address pieces of a context that counts (one with a capture source).
std::optional<QString> contextSearchText(const std::optional<sources::ScreenshotContext>& context);

// The descriptive text of a screenshot: its description followed by its context's text. Not
// normalised; callers normalise where they store it.
QString makeSupplementalText(const std::optional<QString>& description,
                             const std::optional<sources::ScreenshotContext>& context);

} // namespace glimmerdeck::search
