#pragma once

#include "ui/sidebar/SidebarRowButton.h"

#include <QMargins>

#include <optional>

namespace glimmerdeck::ui {

// The row of one watched folder: the folder symbol, the folder's name shortened in the middle when it
// does not fit (its start and end stay visible, the full name is the tooltip) and the count at the
// trailing edge. Clicks are taken inside the selection mark's padding only; a click, Space or Return
// while focused, or the accessibility press action emits clicked(). Assistive technology reads it as
// the button "Open folder " and the name; the count is not part of that.
//
// The row only shows what it is given: setContent() with an equal content changes nothing.
class SidebarFolderRowView final : public SidebarRowButton {
    Q_OBJECT

public:
    struct Content {
        QString folderName{};
        bool isSelected = false;
        std::optional<qint64> count{};
        // The folder is not on disk now: greyed, with the reason as its tooltip.
        bool isUnavailable = false;
        QString toolTip{};

        friend bool operator==(const Content&, const Content&) = default;
    };

    static constexpr QMargins insets{8, 2, 8, 2};

    explicit SidebarFolderRowView(QWidget* parent = nullptr);

    void setContent(const Content& content);
    const Content& content() const { return m_content; }

private:
    void apply();

    Content m_content;
};

} // namespace glimmerdeck::ui
