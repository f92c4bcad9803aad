#pragma once

#include "ui/widgets/SystemSymbol.h"

#include <QMargins>
#include <QWidget>

#include <optional>

namespace glimmerdeck::ui {

// One painted line of the bars: an optional symbol and a text in one tone of the palette, with
// padding and, for chips, a capsule behind them. A text wider than the label ends in an ellipsis.
class SymbolLabel final : public QWidget {
    Q_OBJECT

public:
    enum class Tone { primary, secondary, tertiary, accent, destructive };
    // The room a symbol takes beside its text.
    static constexpr int symbolSlotWidth = 16;

    explicit SymbolLabel(QWidget* parent = nullptr);

    void setSymbol(std::optional<SystemSymbol> symbol);
    std::optional<SystemSymbol> symbol() const { return m_symbol; }
    void setText(const QString& text);
    const QString& text() const { return m_text; }
    void setTextFont(const QFont& font);
    void setTone(Tone tone);
    Tone tone() const { return m_tone; }
    void setSpacing(int spacing);
    void setPadding(const QMargins& padding);
    // A capsule of the accent colour at 10 % behind the content.
    void setCapsule(bool capsule);

    // The width that shows the whole text: padding, symbol, spacing and text.
    int naturalWidth() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }
    // The text as painted at the current width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void relayout();
    QColor toneColor() const;

    std::optional<SystemSymbol> m_symbol;
    QString m_text;
    QFont m_font;
    Tone m_tone = Tone::secondary;
    int m_spacing = 5;
    QMargins m_padding;
    bool m_capsule = false;
};

} // namespace glimmerdeck::ui
