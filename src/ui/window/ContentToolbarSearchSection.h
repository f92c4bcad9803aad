#pragma once

#include "core/LaunchTimingMarking.h"
#include "library/ViewMode.h"
#include "ui/search/ToolbarSearchBar.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace glimmerdeck::ui {

class MainWindowSceneModel;

// Feeds the toolbar's search bar from the window's scene: the draft text, the status badge and the
// tooltip, and hands the user's typing and submissions to the search view model, only while search
// is enabled (typing into a disabled bar is dropped). The host sets what the scene does not say:
// whether search is available, the placeholder, the scope, the width, and whether setup work is
// still running. Main thread only.
class ContentToolbarSearchSection final : public QObject {
    Q_OBJECT

public:
    // Everything the status and tooltip are decided from.
    struct Inputs {
        bool isEnabled = false;
        QString placeholder;
        QString searchText; // submitted
        QString draftSearchText;
        bool isSearchPending = false;
        bool isRefiningVisualResults = false;
        qsizetype displayedCount = 0;
        // The state machine has active work or a deferred search improvement.
        bool hasSetupWork = false;
        library::ViewMode viewMode;
        // The photo library's folder by its own name ("Screenshots").
        QString photosLibraryName;
    };

    static ToolbarSearchBar::Status searchStatus(const Inputs& inputs);
    static QString helpText(const Inputs& inputs);
    // The chip for a view mode: the folder's name for a folder, `photosLibraryName` for the photo
    // library, none for the others.
    static std::optional<ToolbarSearchBar::Scope> scopeFor(const library::ViewMode& mode, const QString& photosLibraryName);

    // Both must outlive the section. Each edit that changes the draft marks searchFieldTextChanged on
    // `launchTiming` (none: not marked).
    ContentToolbarSearchSection(ToolbarSearchBar& bar, MainWindowSceneModel& scene,
                                std::shared_ptr<LaunchTimingMarking> launchTiming, QObject* parent = nullptr);
    ContentToolbarSearchSection(ToolbarSearchBar& bar, MainWindowSceneModel& scene, QObject* parent = nullptr)
        : ContentToolbarSearchSection(bar, scene, nullptr, parent) {}
    ~ContentToolbarSearchSection() override;

    void setSearchEnabled(bool enabled);
    void setPlaceholder(const QString& placeholder);
    void setScope(std::optional<ToolbarSearchBar::Scope> scope);
    void setPreferredWidth(double width);
    void setHasSetupWork(bool hasSetupWork);

    Inputs inputs() const;

private:
    void refresh();

    ToolbarSearchBar& m_bar;
    MainWindowSceneModel& m_scene;
    std::shared_ptr<LaunchTimingMarking> m_launchTiming;
    bool m_isEnabled = false;
    QString m_placeholder;
    bool m_hasSetupWork = false;
};

} // namespace glimmerdeck::ui
