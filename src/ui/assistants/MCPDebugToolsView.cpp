/*
 * Turns a catalogue of tools into plain display rows and lays them out in one scrolled card.
 * catalogueTools does the conversion, including the one-line parameter summary, and the
 * constructor makes a row for each tool it is given.
 */
#include "ui/assistants/MCPDebugToolsView.h"

#include "ui/assistants/MCPDebugCard.h"
#include "ui/assistants/ToolItemView.h"
#include "ui/widgets/ScrolledCardColumn.h"

#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <variant>

namespace glimmerdeck::ui {
namespace {

// Gives an empty summary when there is no schema or its form is not an object. Properties "limit"
// (optional) and "query" (required) give "query, limit?".
QString mcpDebugToolsParameters(const mcp::JsonSchemaPointer& input) {
    if (!input) return {};
    const auto* object = std::get_if<mcp::JsonSchema::Object>(&input->form());
    if (!object) return {};
    // The required arguments lead: a one-line summary cut short still names what a call needs.
    QStringList required;
    QStringList optional;
    for (const auto& [name, schema] : object->properties) {
        // The walk follows the properties, so a required name without a property is not listed.
        const bool isRequired = std::find(object->required.begin(), object->required.end(), name) != object->required.end();
        if (isRequired) required.push_back(QString::fromStdString(name));
        else optional.push_back(QString::fromStdString(name) + QLatin1Char('?'));
    }
    return (required + optional).join(QStringLiteral(", "));
}

} // namespace

std::vector<MCPDebugToolsView::Tool> MCPDebugToolsView::catalogueTools(const std::vector<assistant::MCPTool>& catalogue) {
    std::vector<Tool> tools;
    tools.reserve(catalogue.size());
    for (const assistant::MCPTool& tool : catalogue)
        tools.push_back({QString::fromStdString(tool.name), QString::fromStdString(tool.description),
                         mcpDebugToolsParameters(tool.inputSchema)});
    return tools;
}

MCPDebugToolsView::MCPDebugToolsView(std::vector<Tool> tools, QWidget* parent)
    : QWidget(parent), m_tools(std::move(tools)) {
    QVBoxLayout* column = scrolledCardColumn(*this);
    m_card = new MCPDebugCard(column->parentWidget());
    // Rows are made here only, so a different set of tools needs a new view.
    for (const Tool& tool : m_tools) m_card->addRow(new ToolItemView(tool.name, tool.description, tool.parameters, m_card));
    column->addWidget(m_card);
    column->addStretch();
}

} // namespace glimmerdeck::ui
