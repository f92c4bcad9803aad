#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace glimmerdeck::ui {

class SymbolLabel;

// One row of the server's tool list: the tool's name in bold monospace with a one-line summary of
// its arguments at the far side, and its description wrapped below. Assistive technology reads the
// row as one element. Main thread only.
class ToolItemView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int lineSpacing = 4;
    static constexpr int verticalPadding = 6;
    static constexpr int minimumGap = 8;

    ToolItemView(const QString& name, const QString& description, const QString& parameters, QWidget* parent = nullptr);

    QLabel* nameLabel() const { return m_name; }
    SymbolLabel* parametersLabel() const { return m_parameters; }
    QLabel* descriptionLabel() const { return m_description; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyLook();

    QLabel* m_name = nullptr;
    SymbolLabel* m_parameters = nullptr;
    QLabel* m_description = nullptr;
};

} // namespace glimmerdeck::ui
