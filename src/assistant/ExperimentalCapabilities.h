#pragma once

#include <QByteArray>

namespace glimmerdeck::assistant {

// An initialize request without its "experimental" capabilities, which no part of the server reads and
// whose free-form values the session should never have to decode. The request's other members are
// kept and it is written compactly again; every other frame, and an initialize whose "experimental"
// is no object, comes back as the same bytes.
QByteArray stripExperimentalCapabilities(const QByteArray& frame);

} // namespace glimmerdeck::assistant
