#pragma once

#include <QString>

#include <functional>
#include <utility>

namespace glimmerdeck::processing {

// A text that may name one folder. The name is a field of its own, so the user sees the name while a
// log line shows whatever the caller renders in its place (the folder's token): nothing is searched
// for or replaced, so short names cannot slip through and ordinary words are never rewritten.
class FolderNamedText {
public:
    FolderNamedText() = default;
    // A text that names no folder.
    FolderNamedText(QString text) : m_before(std::move(text)) {}
    FolderNamedText(QString before, QString folderName, QString after)
        : m_before(std::move(before)), m_namesFolder(true), m_folderName(std::move(folderName)), m_after(std::move(after)) {}

    QString shown() const { return m_namesFolder ? m_before + m_folderName + m_after : m_before; }
    QString rendered(const std::function<QString(const QString&)>& renderFolder) const {
        return m_namesFolder ? m_before + renderFolder(m_folderName) + m_after : m_before;
    }

    friend FolderNamedText operator+(const QString& text, const FolderNamedText& named) {
        FolderNamedText joined = named;
        joined.m_before.prepend(text);
        return joined;
    }
    friend FolderNamedText operator+(const FolderNamedText& named, const QString& text) {
        FolderNamedText joined = named;
        (joined.m_namesFolder ? joined.m_after : joined.m_before).append(text);
        return joined;
    }
    friend bool operator==(const FolderNamedText&, const FolderNamedText&) = default;

private:
    QString m_before;
    bool m_namesFolder = false;
    QString m_folderName;
    QString m_after;
};

} // namespace glimmerdeck::processing
