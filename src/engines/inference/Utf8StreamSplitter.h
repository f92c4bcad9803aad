#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace glimmerdeck::inference {

// Turns a byte stream cut at arbitrary places (token pieces) into text: a character whose bytes are not
// all there yet is held back for the next piece, so every returned text is whole. Malformed bytes
// (stray continuations, overlong forms, surrogates, beyond U+10FFFF) become one U+FFFD per maximal
// ill-formed run, as Unicode recommends.
class Utf8StreamSplitter {
public:
    // Appends `bytes` and returns the characters completed so far (possibly empty).
    QString push(std::string_view bytes);
    // Appends the stream's last `bytes` and ends it: a character still incomplete becomes U+FFFD. The
    // splitter is then empty again.
    QString finish(std::string_view bytes = {});

private:
    std::string m_pending; // a valid but incomplete sequence: at most three bytes
};

} // namespace glimmerdeck::inference
