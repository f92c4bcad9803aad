#pragma once

#include <QString>

namespace glimmerdeck::ui {

// A request for the main window, made from outside its view tree (menus, deep links, the assistant's
// open tool). Only `openScreenshot` carries a value: the asset id.
class MainWindowCommand {
public:
    enum class Kind { openScreenshot, cancelCurrentContext, deleteCurrentContext, refreshVisibleScreenshots,
                      selectAllScreenshots };

    static MainWindowCommand openScreenshot(QString assetId) { return {Kind::openScreenshot, std::move(assetId)}; }
    static MainWindowCommand cancelCurrentContext() { return {Kind::cancelCurrentContext, {}}; }
    static MainWindowCommand deleteCurrentContext() { return {Kind::deleteCurrentContext, {}}; }
    static MainWindowCommand refreshVisibleScreenshots() { return {Kind::refreshVisibleScreenshots, {}}; }
    static MainWindowCommand selectAllScreenshots() { return {Kind::selectAllScreenshots, {}}; }

    Kind kind() const { return m_kind; }
    // Empty for every kind but `openScreenshot`.
    const QString& assetId() const { return m_assetId; }

    friend bool operator==(const MainWindowCommand&, const MainWindowCommand&) = default;

private:
    MainWindowCommand(Kind kind, QString assetId) : m_kind(kind), m_assetId(std::move(assetId)) {}

    Kind m_kind;
    QString m_assetId;
};

} // namespace glimmerdeck::ui
