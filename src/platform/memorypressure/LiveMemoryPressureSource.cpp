/*
 * Watches the kernel's memory figures from a coroutine on a thread of its own. Each poll in run()
 * reads the pressure and meminfo files afresh, turns their text into a Reading, lets levelOf()
 * choose a level and calls the handler if the level changed or a repeat is due. A value that
 * cannot be read or parsed becomes an empty optional, so a bad file costs one poll's input and
 * does not end the loop. The loop has no exit of its own: the destructor cancels the token, and
 * the resulting CancellationError ends it.
 */
#include "platform/memorypressure/LiveMemoryPressureSource.h"

#include "core/ActorThread.h"
#include "core/Assert.h"
#include "core/Settings.h"

#include <QFile>

#include <optional>

namespace glimmerdeck::platform {

namespace {

struct Reading {
    double availablePercent = 0;
    std::optional<double> someAvg10; // absent without PSI
    std::optional<double> fullAvg10;
};

std::optional<QByteArray> readWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // /proc files report a size of 0; readAll reads them to the end all the same.
    QByteArray text = file.readAll();
    // readAll returns whatever it got even when a read fails, so the error state is what tells a
    // partial text from a whole one.
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return text;
}

// MemAvailable as a percentage of MemTotal, from lines such as "MemAvailable:   8123456 kB".
std::optional<double> availablePercent(const QByteArray& meminfo) {
    std::optional<qint64> total, available;
    for (const QByteArray& line : meminfo.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Skips blank lines, such as the one after the final newline; fields[1] below needs two
        // fields.
        if (fields.size() < 2) continue;
        std::optional<qint64>* slot = fields[0] == "MemTotal:"       ? &total
                                      : fields[0] == "MemAvailable:" ? &available
                                                                     : nullptr;
        if (!slot) continue;
        bool ok = false;
        const qint64 kilobytes = fields[1].toLongLong(&ok);
        if (ok) *slot = kilobytes;
    }
    // A line that is missing or has no valid number leaves its optional empty. The total must be
    // above zero because it is the divisor.
    if (!total || !available || *total <= 0 || *available < 0) return std::nullopt;
    return 100.0 * double(*available) / double(*total);
}

// The avg10 field of the PSI line of `kind` ("some" or "full"), as in "some avg10=1.23 avg60=… total=…".
std::optional<double> avg10(const QByteArray& pressure, const QByteArray& kind) {
    for (const QByteArray& line : pressure.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // split gives at least one element, even for an empty line, so fields[0] exists.
        if (fields[0] != kind) continue;
        for (const QByteArray& field : fields) {
            if (!field.startsWith("avg10=")) continue;
            bool ok = false;
            const double value = field.mid(6).toDouble(&ok);
            if (ok) return value;
        }
    }
    return std::nullopt;
}

MemoryPressureEvent levelOf(const Reading& reading, const LiveMemoryPressureSource::Thresholds& marks) {
    // Critical is tested first, since a share below its mark is normally below the warning mark
    // too. With the default marks, 6% available is critical, 10% is warning, and 40% with a some
    // average of 25 is warning. Shares must be strictly below a mark while averages count from the
    // mark itself. An absent average never raises the level.
    if (reading.availablePercent < marks.criticalAvailablePercent ||
        (reading.fullAvg10 && *reading.fullAvg10 >= marks.criticalFullAvg10))
        return MemoryPressureEvent::critical;
    if (reading.availablePercent < marks.warningAvailablePercent ||
        (reading.someAvg10 && *reading.someAvg10 >= marks.warningSomeAvg10))
        return MemoryPressureEvent::warning;
    return MemoryPressureEvent::normal;
}

} // namespace

LiveMemoryPressureSource::Thresholds LiveMemoryPressureSource::Thresholds::fromSettings(const Settings& settings) {
    Thresholds marks;
    // Pairs each settings key with the field it overrides; value_or(*mark) keeps the field's
    // default when the setting gives no value.
    for (const auto& [key, mark] : {std::pair{&warningAvailablePercentKey, &marks.warningAvailablePercent},
                                    {&criticalAvailablePercentKey, &marks.criticalAvailablePercent},
                                    {&warningSomeAvg10Key, &marks.warningSomeAvg10},
                                    {&criticalFullAvg10Key, &marks.criticalFullAvg10}}) {
        *mark = settings.doubleValue(*key).value_or(*mark);
    }
    return marks;
}

LiveMemoryPressureSource::LiveMemoryPressureSource(std::shared_ptr<Clock> clock, const Settings& settings, Log log,
                                                   QString procRoot)
    : m_clock(std::move(clock)), m_thresholds(Thresholds::fromSettings(settings)), m_log(std::move(log)),
      m_procRoot(std::move(procRoot)) {
    // Both callbacks are required: run() calls them untested, and an empty std::function throws
    // when called.
    GLIMMERDECK_ASSERT(m_log.info && m_log.warning);
}

LiveMemoryPressureSource::~LiveMemoryPressureSource() {
    // Cancel before the join, so that the loop waiting in its sleep is woken to finish.
    m_stop.cancel();
    m_thread.reset(); // runs the cancelled poll loop's last step, then joins the thread
}

void LiveMemoryPressureSource::start(Handler handler) {
    // A set m_thread marks the source as started, so a second start is refused here.
    GLIMMERDECK_ASSERT(!m_thread);
    m_thread = std::make_unique<ActorThread>(QStringLiteral("glimmerdeck.memorypressure"));
    m_thread->executor().post([this, handler = std::move(handler), token = m_stop.token()] { run(handler, token); });
}

// Takes its parameters by value: the posted lambda and its captures can be gone after the first
// suspension, while the coroutine frame keeps its own copies.
QCoro::Task<> LiveMemoryPressureSource::run(Handler handler, CancellationToken token) {
    auto sentLevel = MemoryPressureEvent::normal;
    // The zero has no effect: until something is sent sentLevel is normal, so a non-normal level
    // already counts as a change.
    Nanoseconds sentAt{0};
    bool firstPoll = true;
    bool meminfoWarned = false;
    try {
        for (;;) {
            Reading reading;
            if (const auto pressure = readWhole(m_procRoot + QStringLiteral("/pressure/memory"))) {
                reading.someAvg10 = avg10(*pressure, "some");
                if (reading.someAvg10) reading.fullAvg10 = avg10(*pressure, "full");
            }
            if (firstPoll) {
                firstPoll = false;
                m_log.info(reading.someAvg10 ? QStringLiteral("Memory pressure source started (inputs: PSI + meminfo)")
                                             : QStringLiteral("Memory pressure source started (inputs: meminfo only)"));
            }
            const auto meminfo = readWhole(m_procRoot + QStringLiteral("/meminfo"));
            const std::optional<double> available = meminfo ? availablePercent(*meminfo) : std::nullopt;
            if (!available) {
                // Warns once per source, however many polls fail. sentLevel stays as it was, so
                // the next readable poll is compared with the last level sent.
                if (!meminfoWarned) {
                    m_log.warning(QStringLiteral(
                        "Memory pressure source: cannot read meminfo; sending no pressure events until it can"));
                }
                meminfoWarned = true;
            } else {
                reading.availablePercent = *available;
                const MemoryPressureEvent level = levelOf(reading, m_thresholds);
                const Nanoseconds now = m_clock->continuousNow();
                // A warning sent at 0 s and still lasting goes out again on the first poll at or
                // after 30 s. A change to critical at 20 s moves sentAt, so the next repeat is due
                // from 50 s.
                const bool repeatDue = level != MemoryPressureEvent::normal && now - sentAt >= repeatInterval;
                if ((level != sentLevel || repeatDue) && !token.isCancelled()) {
                    sentLevel = level;
                    sentAt = now;
                    handler(level);
                }
            }
            co_await m_clock->sleep(pollInterval, token);
        }
    } catch (const CancellationError&) {
    }
}

} // namespace glimmerdeck::platform
