#pragma once
#include "domain/models/track.h"

#include <QList>
#include <QString>

// What the share sheet and the lyrics poster share about one track: its
// public link, its one-line text, the clipboard text and the web share pages
// of the social services.
namespace ShareLinks {

// The public web hosts of the services whose share pages are opened.
struct Hosts {
    QString weibo = QStringLiteral("service.weibo.com");
    QString qq = QStringLiteral("connect.qq.com");
    QString x = QStringLiteral("x.com");
    QString facebook = QStringLiteral("www.facebook.com");
    QString whatsapp = QStringLiteral("wa.me");
    QString telegram = QStringLiteral("t.me");
    QString reddit = QStringLiteral("www.reddit.com");
};
const Hosts &hosts();

enum class Action { Copy, OpenPage, Poster };

// One way to share: its label (a text key, or a literal name when `literal`
// is set), its identifier, what it does and, for a copy, the toast's key.
struct Target {
    QString label;
    bool literal = false;
    QString id;
    Action action = Action::Copy;
    QString toastKey;
};

// The Chinese set (WeChat … Douyin) or the international one (X … Reddit),
// followed by the poster and the link copy.
QList<Target> targets(bool chinese);
// Whether the Chinese set is offered: the account shares in China, or the UI
// language is Chinese.
bool chineseSet(bool chinaShareRegion, const QString &uiLang);

// The UTF-8 bytes of `text` with letters, digits and - _ . ! ~ * ' ( ) kept and
// every other byte written as %XX (upper-case hexadecimal).
QString encodeComponent(const QString &text);

// base + "/t/" + id.
QString link(const QString &base, qint64 trackId);
// "Title — Artist", or the title alone when the artist name is empty.
QString shareText(const Track &track);
// The share text, the link and "#Calimora" on three lines.
QString clipboardText(const QString &base, const Track &track);
// The https share page of target `id` for the track; empty for a target that
// opens no page.
QString pageUrl(const QString &id, const QString &base, const Track &track);

} // namespace ShareLinks
