#pragma once

#include "assistant/MCPTool.h"

#include <QString>
#include <QWidget>

#include <vector>

namespace glimmerdeck::ui {

class MCPDebugCard;

// The tools tab of the assistant connection sheet: the tools the server offers, one row each with
// its name, parameter summary and description, in one card. Main thread only.
class MCPDebugToolsView final : public QWidget {
    Q_OBJECT

public:
    struct Tool {
        QString name;
        QString description;
        // The argument names, ", "-separated: the required ones, then the optional ones followed by "?".
        QString parameters;

        bool operator==(const Tool&) const = default;
    };

    // The catalogue's tools in its order, their arguments in their schema's order.
    static std::vector<Tool> catalogueTools(const std::vector<assistant::MCPTool>& catalogue);

    explicit MCPDebugToolsView(std::vector<Tool> tools, QWidget* parent = nullptr);

    const std::vector<Tool>& tools() const { return m_tools; }
    const MCPDebugCard& card() const { return *m_card; }

private:
    std::vector<Tool> m_tools;
    MCPDebugCard* m_card = nullptr;
};

} // namespace glimmerdeck::ui
