#pragma once

#include <QString>

#include <optional>

namespace glimmerdeck::sources {

// Runs one browser query (the seven-line text of Browsers::script) and returns its answer as text,
// or nothing when it has none. Called only on the capture service's serial query thread, after the
// guard has let the query through; it may block as long as the browser takes, the caller's
// time-out only drops a late answer.
class BrowserQueryRunner {
public:
    virtual ~BrowserQueryRunner() = default;
    virtual std::optional<QString> run(const QString& script) = 0;
};

} // namespace glimmerdeck::sources
