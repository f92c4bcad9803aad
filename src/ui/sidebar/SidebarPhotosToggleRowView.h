#pragma once

#include "ui/sidebar/SidebarRowButton.h"

#include <QMargins>

namespace glimmerdeck::ui {

// The button that turns the photo library on: the plus symbol and "Use <folder> Folder", the folder's
// place as its tooltip. While access
// is being requested a spinner takes the symbol's place and the row is disabled (dimmed, ignoring
// clicks and keys). A click, Space or Return while focused, or the accessibility press action emits
// clicked(). It is never drawn selected.
class SidebarPhotosToggleRowView final : public SidebarRowButton {
    Q_OBJECT

public:
    static constexpr QMargins insets{8, 1, 8, 1};

    explicit SidebarPhotosToggleRowView(QWidget* parent = nullptr);

    // The photo library's folder by its own name and place ("Screenshots", "~/Pictures/Screenshots").
    void setFolder(const QString& name, const QString& place);
    void setRequesting(bool requesting);
    bool isRequesting() const { return m_requesting; }

private:
    void apply();

    bool m_requesting = false;
    QString m_folderName;
    QString m_folderPlace;
};

} // namespace glimmerdeck::ui
