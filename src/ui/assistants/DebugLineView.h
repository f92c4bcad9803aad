#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;
class QPalette;

namespace glimmerdeck::ui {

// One line of the server's status text in a monospaced font, coloured by what it says: green for a
// running server, faint for "none" and zero counts, the primary colour for the headline fields and
// the secondary one otherwise; the text can be selected. Odd rows lie on a faint band so the lines
// read as a table. An empty line keeps the height of one line and shows nothing. Main thread only.
class DebugLineView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int horizontalPadding = 12;
    static constexpr int verticalPadding = 2;
    static constexpr double textPoints = 12;

    // `isEvenRow`: the first line and every second one after it lie on the window itself.
    DebugLineView(const QString& line, bool isEvenRow, QWidget* parent = nullptr);

    const QString& line() const { return m_line; }
    bool isEvenRow() const { return m_isEvenRow; }
    // The colour of `line` in `palette`: the first rule that applies, tested case-sensitively.
    static QColor lineColor(const QPalette& palette, const QString& line);
    // The band behind an odd row; clear behind an even one.
    static QColor rowBackground(const QPalette& palette, bool isEvenRow);
    QLabel* label() const { return m_label; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyLook();

    QString m_line;
    bool m_isEvenRow;
    QLabel* m_label = nullptr;
};

} // namespace glimmerdeck::ui
