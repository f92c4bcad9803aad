#pragma once

#include "ui/sidebar/SidebarRowStyle.h"

#include <QAbstractButton>

#include <optional>

namespace glimmerdeck::ui {

class ActivitySpinner;
class ScreenshotPlaceholderPulse;

// The painted button under the sidebar's navigation, folder and Photos rows: a symbol (or a spinner
// in its place), a one-line title shortened to fit (the full title is then the tooltip), a flexible
// space and, at the trailing edge, an optional spinner and count, on a rounded rectangle tinted with
// the accent while selected. It takes the focus by Tab and clicks on Space or Return; a disabled row,
// and one whose source is unavailable, is drawn at half strength. No row reacts to the pointer hovering over it.
class SidebarRowButton : public QAbstractButton {
    Q_OBJECT

public:
    ~SidebarRowButton() override;

    // Drives the spinner's frames; without a pulse (or with reduce motion on) it stands still.
    void setPulse(ScreenshotPlaceholderPulse* pulse);

    // The title as painted at the current width.
    QString shownTitle() const;
    bool isSpinnerShown() const;
    bool isSelectedLook() const { return m_look.isSelected; }
    // Where the items are painted now.
    sidebarRowStyle::Layout itemLayout() const;
    // The rounded rectangle of the selection mark.
    QRectF markRect() const { return QRectF(contentsRect()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    enum class SpinnerPlace { none, leading, trailing };

    struct Look {
        // A symbol slot is kept for any named symbol, even one the app does not draw.
        bool hasSymbolSlot = false;
        std::optional<SystemSymbol> symbol;
        QString title;
        Qt::TextElideMode titleElision = Qt::ElideRight;
        // The title is medium weight while selected, or always when set.
        bool mediumTitle = false;
        std::optional<qint64> count;
        bool isSelected = false;
        SpinnerPlace spinner = SpinnerPlace::none;
        double spacerMinimum = sidebarRowStyle::defaultSpacerMinimum;
        // Whether the padding inside the selection mark takes clicks too.
        bool paddingTakesClicks = true;
        // The row's tooltip; empty: the title while it is cut short.
        QString toolTip;
        // Its source is not on disk now: drawn at half strength, still taking clicks.
        bool isUnavailable = false;
    };

    SidebarRowButton(const QMargins& insets, QWidget* parent);

    // Shows `look`; the caller has checked that something changed.
    void setLook(Look look);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    QFont titleFont() const;
    QRectF paddedRect() const;
    double countWidth() const;
    QSize widthForTitle(const QString& title) const;
    void relayout();

    Look m_look;
    ActivitySpinner* m_spinner = nullptr;
};

} // namespace glimmerdeck::ui
