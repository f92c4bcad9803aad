#pragma once

#include "core/Clock.h"

#include <QString>
#include <QWidget>

#include <chrono>
#include <optional>

class QAction;
class QLineEdit;

namespace glimmerdeck::ui {

class ActivitySpinner;
class OpacityFade;
class ScreenshotPlaceholderPulse;
class SymbolLabel;

// The search row of the main window's toolbar: an optional scope chip that says where the search
// looks, the search field and a small status area for the running search, laid out in exact widths
// from the width the toolbar offers.
//
// The bar owns no search state: the host sets every value and hears the user through two signals.
// Every user edit of the field is a textEdited; Return submits the field's text (also an empty or
// unchanged one); the clear button and Escape clear the field and submit the empty text when a
// search was showing. Host writes of the text never come back as edits, and leave the field alone
// while the user is editing it (it takes the host's text when it loses focus). A disabled bar takes
// no input and is drawn faded. The chip and the status area fade in and out, and the status area
// fades in again when the status changes, unless motion is reduced. Main thread only.
class ToolbarSearchBar final : public QWidget {
    Q_OBJECT

public:
    // Where the search looks, shown as a chip before the field.
    struct Scope {
        QString title;
        QString systemImage; // a SystemSymbol name
        double chipContentWidth = 0; // measureChipContentWidth(title)
        friend bool operator==(const Scope&, const Scope&) = default;
    };

    struct Status {
        enum class Kind { results, idle, pending, refining, empty };
        Kind kind = Kind::idle;
        qint64 count = 0; // results only

        static Status results(qint64 count) { return {Kind::results, count}; }
        static Status idle() { return {Kind::idle, 0}; }
        static Status pending() { return {Kind::pending, 0}; }
        static Status refining() { return {Kind::refining, 0}; }
        static Status empty() { return {Kind::empty, 0}; }
        friend bool operator==(const Status& a, const Status& b) {
            return a.kind == b.kind && (a.kind != Kind::results || a.count == b.count);
        }
    };

    // The row's pieces for one set of values, in points.
    struct Layout {
        bool showsScopeChip = false;
        double chipWidth = 0;
        double chipShift = 0; // of the chip inside its frame
        bool showsStatus = false;
        double statusWidth = 0;
        bool showsStatusText = false; // the words beside the spinner and "No matches"
        double searchFieldWidth = 0;
        friend bool operator==(const Layout&, const Layout&) = default;
    };

    static constexpr double spacing = 6;
    static constexpr double verticalPadding = 1;
    static constexpr double scopeChipMinimumWidth = 400;
    static constexpr double maximumChipWidth = 200;
    static constexpr double wideStatusMinimumWidth = 560;
    static constexpr double wideStatusWidth = 112;
    static constexpr double narrowStatusWidth = 84;
    static constexpr double minimumSearchFieldWidth = 240;
    static constexpr double disabledOpacity = 0.78;
    static constexpr qsizetype chipWidthCacheCapacity = 128;
    static constexpr Nanoseconds transitionDuration = std::chrono::milliseconds(200);

    static Layout layout(double preferredWidth, const std::optional<Scope>& scope, const Status& status,
                         bool textIsEmpty);
    // What the toolbar offers the bar beside a content column `contentWidth` wide: 0.44 of the room
    // right of the sidebar, clamped to 460 … 760.
    static double preferredWidth(double contentWidth);
    // The chip's room for `title` at 12-point semibold with its symbol and padding; measured once per
    // title and kept in a process-wide cache of at most chipWidthCacheCapacity titles, emptied whole
    // when full.
    static double measureChipContentWidth(const QString& title);
    static qsizetype chipWidthCacheSize();

    // The words the status area shows at `preferredWidth`: empty when it shows none.
    static QString statusText(const Status& status, double preferredWidth);
    // What assistive technology hears of the status area; empty when it says nothing of its own.
    static QString statusAccessibleName(const Status& status);

    explicit ToolbarSearchBar(QWidget* parent = nullptr);
    ~ToolbarSearchBar() override;

    // The field itself, for the app's focus-search shortcut.
    QLineEdit* searchField() const { return m_field; }

    // The host's text (its binding's value).
    const QString& text() const { return m_text; }
    void setText(const QString& text);
    void setPlaceholder(const QString& placeholder);
    bool isSearchEnabled() const { return m_isSearchEnabled; }
    void setSearchEnabled(bool enabled);
    double preferredWidthValue() const { return m_preferredWidth; }
    void setPreferredWidth(double width);
    const std::optional<Scope>& scope() const { return m_scope; }
    void setScope(std::optional<Scope> scope);
    const Status& status() const { return m_status; }
    void setStatus(Status status);
    bool hasActiveSubmittedSearch() const { return m_hasActiveSubmittedSearch; }
    void setHasActiveSubmittedSearch(bool active);
    // The frames of the spinner and the fades, and the app's reduce-motion flag; none: nothing moves.
    void setPulse(ScreenshotPlaceholderPulse* pulse);
    const OpacityFade& chipFade() const { return *m_chipFade; }
    const OpacityFade& statusFade() const { return *m_statusFade; }

    const Layout& currentLayout() const { return m_layout; }
    QAction* clearAction() const { return m_clearAction; }
    bool showsClearButton() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    // The user changed the field's text (the binding's write).
    void textEdited(const QString& text);
    // Return, or a clearing while a search was showing.
    void submitted(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void writeField(const QString& text);
    void fieldEdited(const QString& text);
    void submitReturn();
    // The field was cleared by the user: the binding follows, and a search that was showing ends.
    void clearField();
    void refreshLayout();
    void placeChildren();
    void refreshChip();
    void refreshStatusArea();

    QLineEdit* m_field = nullptr;
    QAction* m_clearAction = nullptr;
    SymbolLabel* m_chip = nullptr;
    QWidget* m_statusArea = nullptr;
    ActivitySpinner* m_statusSpinner = nullptr;
    SymbolLabel* m_statusLabel = nullptr;
    OpacityFade* m_chipFade = nullptr;
    OpacityFade* m_statusFade = nullptr;

    QString m_text;
    bool m_isSearchEnabled = true;
    double m_preferredWidth = 460;
    std::optional<Scope> m_scope;
    Status m_status;
    Status m_shownStatus; // what the status area was last filled with
    bool m_hasActiveSubmittedSearch = false;
    bool m_isProgrammaticChange = false;
    Layout m_layout;
};

} // namespace glimmerdeck::ui
