/*
 * Builds the strings and target lists for sharing a track, without widgets or network access. A
 * target's id ties the parts together: targets says what the id does, and pageUrl turns the same
 * id into an address. Text and link are percent-encoded once, just before they go into a query.
 */
#include "ui/widgets/share_links.h"

namespace ShareLinks {

// Built on first use and never changed, so the returned reference stays valid while the program
// runs.
const Hosts &hosts()
{
    static const Hosts value;
    return value;
}

// The order of the entries is the order in which they are offered. An id with OpenPage needs a
// matching branch in pageUrl, otherwise its address comes out empty.
QList<Target> targets(bool chinese)
{
    QList<Target> out;
    if (chinese) {
        out = {
            {QStringLiteral("share.wechat"), false, QStringLiteral("wechat"), Action::Copy, QStringLiteral("share.qr.toast")},
            {QStringLiteral("share.moments"), false, QStringLiteral("moments"), Action::Copy, QStringLiteral("share.qr.toast")},
            {QStringLiteral("share.weibo"), false, QStringLiteral("weibo"), Action::OpenPage, {}},
            {QStringLiteral("QQ"), true, QStringLiteral("qq"), Action::OpenPage, {}},
            {QStringLiteral("share.douyin"), false, QStringLiteral("douyin"), Action::Copy,
             QStringLiteral("share.douyin.toast")},
        };
    } else {
        out = {
            {QStringLiteral("X"), true, QStringLiteral("x"), Action::OpenPage, {}},
            {QStringLiteral("Facebook"), true, QStringLiteral("fb"), Action::OpenPage, {}},
            {QStringLiteral("WhatsApp"), true, QStringLiteral("wa"), Action::OpenPage, {}},
            {QStringLiteral("share.instagram"), false, QStringLiteral("ig"), Action::Copy,
             QStringLiteral("share.instagram.toast")},
            {QStringLiteral("Telegram"), true, QStringLiteral("tg"), Action::OpenPage, {}},
            {QStringLiteral("Reddit"), true, QStringLiteral("reddit"), Action::OpenPage, {}},
        };
    }
    // These two end both sets, so anyone joining the sets meets "poster" and "copy" twice.
    out.append({QStringLiteral("share.poster"), false, QStringLiteral("poster"), Action::Poster, {}});
    out.append({QStringLiteral("share.copy"), false, QStringLiteral("copy"), Action::Copy, QStringLiteral("share.copied")});
    return out;
}

bool chineseSet(bool chinaShareRegion, const QString &uiLang)
{
    // Only the prefix counts, so "zh" and "zh-TW" both match; the region alone is enough even when
    // the language is "en".
    return chinaShareRegion || uiLang.startsWith(QLatin1String("zh"));
}

// Works on bytes, not characters, so one character may give several groups: a space becomes %20
// and "é", stored as C3 A9, becomes %C3%A9.
QString encodeComponent(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QString out;
    // Room for the worst case, where every byte turns into three characters.
    out.reserve(bytes.size() * 3);
    for (char c : bytes) {
        // Plain char may be signed; without the cast, bytes from 0x80 up would be negative and the
        // shift below would index before the table.
        const auto b = static_cast<unsigned char>(c);
        const bool kept = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                          b == '_' || b == '.' || b == '!' || b == '~' || b == '*' || b == '\'' || b == '(' || b == ')';
        if (kept) {
            out.append(QLatin1Char(char(b)));
        } else {
            out.append(QLatin1Char('%'));
            // The high four bits come first: 0xC3 gives index 12, "C", then index 3, "3".
            out.append(QLatin1Char(hex[b >> 4]));
            out.append(QLatin1Char(hex[b & 0xF]));
        }
    }
    return out;
}

QString link(const QString &base, qint64 trackId)
{
    // The path brings its own leading slash, so the base is expected to end without one.
    return base + QStringLiteral("/t/") + QString::number(trackId);
}

QString shareText(const Track &track)
{
    // Leaves out the dash when there is no artist to follow it.
    if (track.artistName.isEmpty())
        return track.title;
    return track.title + QStringLiteral(" — ") + track.artistName;
}

QString clipboardText(const QString &base, const Track &track)
{
    return shareText(track) + QLatin1Char('\n') + link(base, track.id) + QStringLiteral("\n#Calimora");
}

QString pageUrl(const QString &id, const QString &base, const Track &track)
{
    // The link is encoded whole, so its own colon and slashes cannot be taken for parts of the
    // outer address.
    const QString l = encodeComponent(link(base, track.id));
    const QString t = encodeComponent(shareText(track) + QStringLiteral(" · Calimora Music"));
    const Hosts &h = hosts();
    auto page = [](const QString &host, const QString &pathAndQuery) {
        return QStringLiteral("https://") + host + pathAndQuery;
    };
    // Plain concatenation: the encoded values hold "%" and must not be read as
    // place markers.
    if (id == QLatin1String("weibo"))
        return page(h.weibo, QStringLiteral("/share/share.php?url=") + l + QStringLiteral("&title=") + t);
    if (id == QLatin1String("qq"))
        return page(h.qq, QStringLiteral("/widget/shareqq/index.html?url=") + l + QStringLiteral("&title=") + t +
                              QStringLiteral("&summary=") + t);
    if (id == QLatin1String("x"))
        return page(h.x, QStringLiteral("/intent/tweet?text=") + t + QStringLiteral("&url=") + l);
    if (id == QLatin1String("fb"))
        return page(h.facebook, QStringLiteral("/sharer/sharer.php?u=") + l);
    // This page gets a single text value, so the link is joined to it with an already encoded
    // space.
    if (id == QLatin1String("wa"))
        return page(h.whatsapp, QStringLiteral("/?text=") + t + QStringLiteral("%20") + l);
    if (id == QLatin1String("tg"))
        return page(h.telegram, QStringLiteral("/share/url?url=") + l + QStringLiteral("&text=") + t);
    if (id == QLatin1String("reddit"))
        return page(h.reddit, QStringLiteral("/submit?url=") + l + QStringLiteral("&title=") + t);
    // Ids that copy or open the poster end here, as do unknown ones; callers have to expect an
    // empty string.
    return {};
}

} // namespace ShareLinks
