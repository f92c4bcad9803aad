#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace glimmerdeck::search {

// A date cache (asset id → date strings) grouped by day: the assets of one day share one list, so a
// date query compares each day's strings once, in a compact copy of them all, and then only picks
// out the assets of the days that matched. Holds a shallow copy of the cache it was made from:
// while the two share their data, the caller's cache is unchanged (a change would have detached
// it), which is what makes reuse safe. Immutable once made; any thread.
class DateCacheDays {
public:
    explicit DateCacheDays(const QHash<QString, QStringList>& dateCache);

    bool isFor(const QHash<QString, QStringList>& dateCache) const { return m_dateCache.isSharedWith(dateCache); }

    using DayStrings = std::span<const QStringView>;

    // The ids, in order (repeats included), whose non-empty list satisfies `matches`, which is asked
    // once per distinct list, with the list's strings.
    QStringList idsMatching(const QStringList& assetIDs, const std::function<bool(DayStrings)>& matches) const;

    // The grouping of `dateCache`: the last one made when it is for the same cache, else a new one,
    // kept for the next call. Keeps the last cache asked for alive until another one is asked for.
    static std::shared_ptr<const DateCacheDays> of(const QHash<QString, QStringList>& dateCache);

private:
    static constexpr std::uint32_t kNoDay = 0xFFFFFFFFu;
    // A key of the cache found by where its characters lie: an id sharing its text with a key, the
    // usual case, is found without reading its characters.
    struct DataSlot {
        const QChar* data = nullptr;
        std::uint32_t size = 0;
        std::uint32_t day = kNoDay;
    };
    // A key found by its content, for an id with a text of its own.
    struct TextSlot {
        std::uint64_t hash = 0;
        const QString* key = nullptr;
        std::uint32_t day = kNoDay;
    };

    std::size_t dataSlotOf(const QChar* data) const;
    // The day of the id's list; kNoDay when the cache has no non-empty list for it.
    std::uint32_t dayOf(const QString& id) const;

    QHash<QString, QStringList> m_dateCache;
    // Each distinct non-empty list is a day d, its strings m_strings[m_stringStart[d], m_stringStart[d + 1]),
    // views of m_chars.
    std::u16string m_chars;
    std::vector<QStringView> m_strings;
    std::vector<std::uint32_t> m_stringStart;
    // Open addressing, at most half full, sizes powers of two.
    std::vector<DataSlot> m_byData;
    std::vector<TextSlot> m_byText;
};

} // namespace glimmerdeck::search
