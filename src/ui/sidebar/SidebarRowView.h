#pragma once

#include "ui/sidebar/SidebarRowButton.h"

#include <QMargins>

#include <optional>

namespace glimmerdeck::ui {

// A navigation row of the sidebar ("All Screenshots", "Add Folder…"): an optional symbol, a title
// that loses its end when it does not fit, and at the trailing edge an optional spinner and count.
// The whole row takes clicks; a click, Space or Return while focused, or the accessibility press
// action emits clicked(). Assistive technology reads it as one button named by the title and, when
// there is one, the count ("All Screenshots, 12").
//
// The row only shows what it is given: setContent() with an equal content changes nothing.
class SidebarRowView final : public SidebarRowButton {
    Q_OBJECT

public:
    struct Content {
        // A symbol name ("photo.stack"); none: no symbol and the title starts the row.
        std::optional<QString> icon{};
        QString title{};
        std::optional<qint64> count{};
        bool isSelected = false;
        bool isLoading = false;
        // The tooltip; empty: the title while it is cut short.
        QString toolTip{};
        // Its source is not on disk now: greyed, no count.
        bool isUnavailable = false;

        friend bool operator==(const Content&, const Content&) = default;
    };

    // The room the row keeps around its selection mark in the list.
    static constexpr QMargins insets{8, 1, 8, 1};

    explicit SidebarRowView(QWidget* parent = nullptr);

    void setContent(const Content& content);
    const Content& content() const { return m_content; }

private:
    void apply();

    Content m_content;
};

} // namespace glimmerdeck::ui
