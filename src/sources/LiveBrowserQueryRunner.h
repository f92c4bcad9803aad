#pragma once

#include "sources/BrowserQueryRunner.h"

#include <memory>

namespace glimmerdeck::platform {
class ActiveWindowProvider;
}

namespace glimmerdeck::sources {

// Answers browser queries from what the desktop shows: browsers take no queries here. The addressed
// browser's window is the frontmost window whose application has the query's name, else its first
// managed window. A title query answers that window's title without its trailing
// " - <browser name>"; an address query answers the same text only when it is a page address
// (Browsers::isValidURL), which some browsers show as the title. Without such a window: nothing.
class LiveBrowserQueryRunner final : public BrowserQueryRunner {
public:
    explicit LiveBrowserQueryRunner(std::shared_ptr<platform::ActiveWindowProvider> provider);

    std::optional<QString> run(const QString& script) override;

private:
    std::shared_ptr<platform::ActiveWindowProvider> m_provider;
};

} // namespace glimmerdeck::sources
