/*
 * Answers date queries by testing each distinct string list once and then mapping ids to the
 * results. The constructor numbers the lists, packs their strings into one buffer and enters each
 * key in two hash tables, one by character address and one by content. A query first fills a table
 * of matching days, then looks up each id, trying the address before the content. The tables point
 * into the keys of the held cache copy, so that copy must stay undetached.
 */
#include "search/DateCacheDays.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace glimmerdeck::search {

namespace {

// A quick hash of an id's code units, eight bytes a step (ids are long paths).
std::uint64_t hashOf(const QString& text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.constData());
    std::size_t size = static_cast<std::size_t>(text.size()) * sizeof(QChar);
    // Seeding with the size keeps texts apart that differ only in trailing zero units, which the
    // zero-filled tail would otherwise blur.
    std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ size;
    for (; size >= 8; bytes += 8, size -= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes, 8);
        hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
        hash ^= hash >> 32;
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, bytes, size);
    hash = (hash ^ tail) * 0xC4CEB9FE1A85EC53ull;
    return hash ^ (hash >> 29);
}

// Twice the count, rounded up to a power of two: 100 keys give 256 slots, none gives 16. The free
// slots end every probe, and the power of two lets a mask replace the remainder.
std::size_t slotsFor(std::size_t count) { return std::bit_ceil(std::max<std::size_t>(16, count * 2)); }

} // namespace

DateCacheDays::DateCacheDays(const QHash<QString, QStringList>& dateCache)
    : m_dateCache(dateCache), m_byData(slotsFor(std::size_t(dateCache.size()))),
      m_byText(slotsFor(std::size_t(dateCache.size()))) {
    // A day is one shared array of strings of one length; lists that merely hold equal strings are
    // separate days, answered alike.
    struct Day {
        const QString* strings;
        qsizetype size;
        bool operator==(const Day&) const = default;
    };
    struct DayHash {
        std::size_t operator()(const Day& day) const {
            return std::hash<const void*>()(day.strings) ^ static_cast<std::size_t>(day.size);
        }
    };
    std::unordered_map<Day, std::uint32_t, DayHash> dayOfList;
    // Offsets rather than views, because m_chars may move its characters whenever it grows; the
    // views are made once it is complete.
    std::vector<std::pair<std::size_t, qsizetype>> placed; // offset and length in m_chars
    m_stringStart.push_back(0);
    // Constant iterators matter: a detach here would make isFor fail for the very cache this was
    // built from.
    for (auto it = m_dateCache.cbegin(); it != m_dateCache.cend(); ++it) {
        // Keys with empty lists enter neither table, so dayOf reports kNoDay for them.
        if (it->isEmpty()) continue;
        // The new day's number is the count of finished days. With starts {0} the first list is
        // day 0; if it has 14 strings the starts become {0, 14} and the next new list is day 1.
        const auto [known, isNew] =
            dayOfList.try_emplace(Day{it->constData(), it->size()}, std::uint32_t(m_stringStart.size() - 1));
        if (isNew) {
            // The strings of every day side by side: a query reads them all, and scattered they would
            // cost a cache miss each.
            for (const QString& text : *it) {
                placed.emplace_back(m_chars.size(), text.size());
                m_chars.append(reinterpret_cast<const char16_t*>(text.constData()), std::size_t(text.size()));
            }
            m_stringStart.push_back(static_cast<std::uint32_t>(placed.size()));
        }
        const std::uint32_t day = known->second;
        const QString& key = it.key();
        std::size_t slot = dataSlotOf(key.constData());
        while (m_byData[slot].data) slot = (slot + 1) & (m_byData.size() - 1);
        m_byData[slot] = {key.constData(), static_cast<std::uint32_t>(key.size()), day};
        const std::uint64_t hash = hashOf(key);
        for (slot = hash & (m_byText.size() - 1); m_byText[slot].key; slot = (slot + 1) & (m_byText.size() - 1)) {}
        m_byText[slot] = {hash, &key, day};
    }
    m_strings.reserve(placed.size());
    for (const auto& [offset, length] : placed) m_strings.emplace_back(m_chars.data() + offset, length);
}

std::size_t DateCacheDays::dataSlotOf(const QChar* data) const {
    const auto address = reinterpret_cast<std::uintptr_t>(data);
    // The low address bits vary little because of alignment, so they are dropped, and the
    // multiplication spreads the rest before the high bits are taken.
    return static_cast<std::size_t>((std::uint64_t(address >> 3) * 0x9E3779B97F4A7C15ull) >> 40) & (m_byData.size() - 1);
}

std::uint32_t DateCacheDays::dayOf(const QString& id) const {
    const auto size = static_cast<std::uint32_t>(id.size());
    for (std::size_t slot = dataSlotOf(id.constData()); m_byData[slot].data; slot = (slot + 1) & (m_byData.size() - 1)) {
        // The same address and length mean the same characters, so no text is compared.
        if (m_byData[slot].data == id.constData() && m_byData[slot].size == size) return m_byData[slot].day;
    }
    // An id with its own buffer is hashed instead; the stored hash screens out nearly all unequal
    // keys before the strings are compared.
    const std::uint64_t hash = hashOf(id);
    for (std::size_t slot = hash & (m_byText.size() - 1); m_byText[slot].key; slot = (slot + 1) & (m_byText.size() - 1)) {
        if (m_byText[slot].hash == hash && *m_byText[slot].key == id) return m_byText[slot].day;
    }
    return kNoDay;
}

QStringList DateCacheDays::idsMatching(const QStringList& assetIDs,
                                       const std::function<bool(DayStrings)>& matches) const {
    std::vector<bool> matched(m_stringStart.size() - 1);
    bool any = false;
    for (std::size_t day = 0; day < matched.size(); ++day) {
        matched[day] = matches(DayStrings(m_strings.data() + m_stringStart[day], m_stringStart[day + 1] - m_stringStart[day]));
        any = any || matched[day];
    }
    if (!any) return {};
    // The places of ids a little further on are asked for early, so that their waits overlap.
    constexpr qsizetype lookAhead = 16;
    QStringList ids;
    for (qsizetype i = 0; i < assetIDs.size(); ++i) {
        if (i + lookAhead < assetIDs.size()) __builtin_prefetch(&m_byData[dataSlotOf(assetIDs[i + lookAhead].constData())]);
        const std::uint32_t day = dayOf(assetIDs[i]);
        if (day != kNoDay && matched[day]) ids.append(assetIDs[i]);
    }
    return ids;
}

std::shared_ptr<const DateCacheDays> DateCacheDays::of(const QHash<QString, QStringList>& dateCache) {
    static std::mutex mutex;
    static std::shared_ptr<const DateCacheDays> last;
    // Held while the grouping is built, so simultaneous callers with one cache wait and share the
    // result. A caller's shared_ptr keeps its grouping alive after another replaces it here.
    const std::lock_guard lock(mutex);
    if (!last || !last->isFor(dateCache)) last = std::make_shared<const DateCacheDays>(dateCache);
    return last;
}

} // namespace glimmerdeck::search
