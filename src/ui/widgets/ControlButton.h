#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

class QPalette;

namespace glimmerdeck::ui {

// The large painted button of the assistant-connection views: a symbol and a title on a rounded
// fill with a hairline outline, in one of three weights. A disabled button (itself or through a
// disabled ancestor) ignores clicks and takes the disabled colours whatever its style. Its click is
// the `clicked` signal; assistive technology reads it as a push button named by its title unless
// the owner sets an accessible name. Main thread only.
class ControlButton final : public QAbstractButton {
    Q_OBJECT

public:
    enum class ButtonStyle { primary, secondary, destructive };

    // The colours of one look: text and symbol, fill, outline.
    struct Colors {
        QColor text;
        QColor fill;
        QColor outline;
        friend bool operator==(const Colors&, const Colors&) = default;
    };

    static constexpr int spacing = 8;
    static constexpr int horizontalPadding = 16;
    static constexpr int verticalPadding = 12;
    static constexpr double cornerRadius = 8;
    static constexpr double titlePoints = 13;

    // `icon` names a system symbol ("arrow.clockwise"); an unknown name leaves only the title.
    ControlButton(const QString& title, const QString& icon, ButtonStyle style, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return text(); }
    void setSymbolName(const QString& icon);
    const QString& symbolName() const { return m_symbolName; }
    void setButtonStyle(ButtonStyle style);
    ButtonStyle buttonStyle() const { return m_style; }

    // The look of `style` in `palette`, or the disabled look.
    static Colors colors(const QPalette& palette, ButtonStyle style, bool disabled);
    Colors currentColors() const { return colors(palette(), m_style, !isEnabled()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont titleFont() const;

    QString m_symbolName;
    ButtonStyle m_style;
};

} // namespace glimmerdeck::ui
