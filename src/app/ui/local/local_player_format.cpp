/*
 * Turns player values into the text and numbers the screen shows, and reads typed times back into
 * milliseconds. The functions are pure and share no state. Both time readers bound their input
 * before multiplying, so no result can overflow a qint64.
 */
#include "ui/local/local_player_format.h"

#include <QRegularExpression>
#include <QStringList>

#include <limits>

namespace LocalPlayerFormat {

QString fmt(qint64 ms)
{
    // Negative times count as 0 and part seconds are dropped: 3725999 ms gives 3725 s, shown as
    // "1:02:05".
    const qint64 total = qMax<qint64>(0, ms) / 1000;
    const qint64 h = total / 3600;
    const qint64 m = (total % 3600) / 60;
    const qint64 s = total % 60;
    const QString ss = QStringLiteral("%1").arg(s, 2, 10, QLatin1Char('0'));
    if (h == 0)
        return QStringLiteral("%1:%2").arg(total / 60).arg(ss);
    return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(ss);
}

namespace {
// The largest second count that still fits after the multiplication by 1000.
constexpr qint64 kMaxSeconds = std::numeric_limits<qint64>::max() / 1000;

std::optional<qint64> readInt(const QString &part)
{
    bool ok = false;
    const qint64 v = part.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}
} // namespace

std::optional<qint64> parseClock(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    // A bare number is seconds and may go up to kMaxSeconds; the tighter part limit below applies
    // to the other forms.
    if (digits.match(t).hasMatch()) {
        const auto v = readInt(t);
        if (!v || *v > kMaxSeconds)
            return std::nullopt;
        return *v * 1000;
    }
    static const QRegularExpression colon(QStringLiteral("[:\uFF1A]"));
    QStringList parts;
    // Blank parts are dropped, not read as 0, so "1::30" becomes 1 and 30, which is 90 seconds.
    for (const QString &p : t.split(colon)) {
        const QString trimmed = p.trimmed();
        if (!trimmed.isEmpty())
            parts << trimmed;
    }
    if (parts.isEmpty())
        return std::nullopt;
    QList<qint64> values;
    for (const QString &p : parts) {
        const auto v = readInt(p);
        if (!v)
            return std::nullopt;
        values << *v;
    }
    // Far larger than any medium: kept from overflowing below.
    constexpr qint64 kPartLimit = qint64(1) << 40;
    // At 2^40 the hours term is about 3.96e18 ms, and minutes and seconds add little, so the sum
    // stays under the qint64 limit of about 9.22e18.
    for (qint64 v : values)
        if (v > kPartLimit || v < -kPartLimit)
            return std::nullopt;
    qint64 seconds = 0;
    if (values.size() == 1)
        seconds = values[0];
    else if (values.size() == 2)
        seconds = values[0] * 60 + values[1];
    else
        seconds = values[0] * 3600 + values[1] * 60 + values[2];
    return seconds * 1000;
}

std::optional<QString> currentLyricLine(const LyricLines &lines, qint64 positionMs)
{
    // Searches from the end, so it relies on lines being in ascending time order. With lines at 0,
    // 5000 and 9000, position 6000 gives the one at 5000.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        if (it->ms <= positionMs)
            return it->text;
    return std::nullopt;
}

QString rateText(double rate) { return QString::number(rate, 'f', 2) + QStringLiteral("×"); }

bool drawerShown(bool wanted, int width, int queueLength) { return wanted && (width >= 960 || queueLength >= 2); }

std::optional<int> reorderTarget(int from, int to)
{
    if (from == to)
        return std::nullopt;
    // The target counts positions before the entry is taken out: moving 1 to 3 gives 4, moving 3
    // to 1 gives 1.
    return to > from ? to + 1 : to;
}

QString queueRowDetail(int index, bool isVideo, const QString &ext)
{
    return QString::number(index + 1) + QStringLiteral(" · ") + (isVideo ? QStringLiteral("VIDEO") : ext.toUpper());
}

QString infoText(const std::optional<QString> &lyricsSource, const std::optional<QString> &subtitleSource)
{
    QStringList parts;
    if (lyricsSource)
        parts << QStringLiteral("♪ ") + *lyricsSource;
    if (subtitleSource)
        parts << QStringLiteral("CC ") + *subtitleSource;
    return parts.join(QStringLiteral(" · "));
}

} // namespace LocalPlayerFormat

namespace LocalPlayerFormat {
qint64 jumpTarget(const QString &free, const QString &h, const QString &m, const QString &s)
{
    // A free field that reads wins even when the other three are filled.
    if (const auto clock = parseClock(free))
        return *clock;
    auto read = [](const QString &t) -> qint64 {
        bool ok = false;
        const qint64 v = t.trimmed().toLongLong(&ok);
        // Kept far from overflowing; a medium is never that long.
        return ok && v < (qint64(1) << 32) && v > -(qint64(1) << 32) ? v : 0;
    };
    return (read(h) * 3600 + read(m) * 60 + read(s)) * 1000;
}
} // namespace LocalPlayerFormat
