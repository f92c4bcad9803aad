#pragma once

#include <QWidget>

class QVBoxLayout;

namespace glimmerdeck::ui {

// The first run's rounded card: rows stacked without spacing, a divider between rows, on the control
// background with a one-pixel outline in the separator colour, at most 520 points wide.
class OnboardingList final : public QWidget {
    Q_OBJECT

public:
    static constexpr int maximumWidth = 520;
    static constexpr double cornerRadius = 10;

    explicit OnboardingList(QWidget* parent = nullptr);

    // Appends `row` (taking it over), with a divider above it unless it is the first.
    void addRow(QWidget* row);
    // Removes every row and divider.
    void clearRows();
    int rowCount() const { return m_rowCount; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_layout = nullptr;
    int m_rowCount = 0;
};

} // namespace glimmerdeck::ui
