#pragma once

#include <QWidget>

class QVBoxLayout;

namespace glimmerdeck::ui {

// The rounded card of the connection sheet's overview and tools tabs: a column of rows on the window
// colour, 16 points in from either side, with a divider between each two neighbouring rows.
class MCPDebugCard final : public QWidget {
    Q_OBJECT

public:
    explicit MCPDebugCard(QWidget* parent = nullptr);

    // Appends `row` below the others, after a divider unless it is the first.
    void addRow(QWidget* row);
    // Removes and deletes every row and divider.
    void clearRows();
    int rowCount() const { return m_rowCount; }
    int dividerCount() const { return m_rowCount > 0 ? m_rowCount - 1 : 0; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_rows;
    int m_rowCount = 0;
};

} // namespace glimmerdeck::ui
