#pragma once

#include <QObject>

namespace glimmerdeck::ui {

// The library's live list of screenshots and the Photos state shown around it. Main thread.
class PhotoLibraryViewModel final : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultPhotosLoadDays = 730;

    explicit PhotoLibraryViewModel(QObject* parent = nullptr);
};

} // namespace glimmerdeck::ui
