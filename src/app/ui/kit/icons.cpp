#include "ui/kit/icons.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace {
char32_t codepoint(Icons::Name name)
{
    switch (name) {
    case Icons::Play: return 0xe037;           // play_arrow
    case Icons::Pause: return 0xe034;          // pause
    case Icons::SkipNext: return 0xe044;       // skip_next
    case Icons::SkipPrevious: return 0xe045;   // skip_previous
    case Icons::Shuffle: return 0xe043;        // shuffle
    case Icons::Repeat: return 0xe040;         // repeat
    case Icons::RepeatOne: return 0xe041;      // repeat_one
    case Icons::Queue: return 0xe03d;          // queue_music
    case Icons::Heart: return 0xe87d;          // favorite
    case Icons::HeartOutline: return 0xe87e;   // favorite_border
    case Icons::Download: return 0xe2c4;       // file_download
    case Icons::More: return 0xe5d4;           // more_vert
    case Icons::MoreHorizontal: return 0xe5d3; // more_horiz
    case Icons::Close: return 0xe5cd;          // close
    case Icons::Search: return 0xe8b6;         // search
    case Icons::Home: return 0xe88a;           // home
    case Icons::Explore: return 0xe87a;        // explore (drawn as a shape: a compass)
    case Icons::Mood: return 0xe7f2;           // mood
    case Icons::Library: return 0xe030;        // library_music
    case Icons::Folder: return 0xe2c7;         // folder
    case Icons::FolderOpen: return 0xe2c8;     // folder_open
    case Icons::Person: return 0xe7fd;         // person
    case Icons::PersonOutline: return 0xe7ff;  // person_outline
    case Icons::Add: return 0xe145;            // add
    case Icons::Check: return 0xe5ca;          // check
    case Icons::Cast: return 0xe307;           // cast
    case Icons::Lyrics: return 0xec0b;         // lyrics
    case Icons::Notes: return 0xe26c;          // notes
    case Icons::Timer: return 0xe425;          // timer
    case Icons::Speed: return 0xe9e4;          // speed
    case Icons::MusicNote: return 0xe405;      // music_note
    case Icons::Eco: return 0xea35;            // eco
    case Icons::ChevronDown: return 0xe313;    // keyboard_arrow_down
    case Icons::Back: return 0xe5c4;           // arrow_back
    case Icons::Share: return 0xe80d;          // share
    case Icons::Comment: return 0xe0cb;        // chat_bubble_outline
    case Icons::DragHandle: return 0xe25d;     // drag_handle
    case Icons::PhoneLink: return 0xe326;      // phonelink
    case Icons::Movie: return 0xe02c;          // movie
    case Icons::AudioTrack: return 0xe3a1;     // audiotrack
    case Icons::Album: return 0xe019;          // album
    case Icons::Cloud: return 0xe2bd;          // cloud
    case Icons::Settings: return 0xe8b8;       // settings
    case Icons::Delete: return 0xe872;         // delete
    case Icons::Edit: return 0xe3c9;           // edit
    case Icons::Mic: return 0xe029;            // mic
    case Icons::Image: return 0xe3f4;          // image
    case Icons::BrokenImage: return 0xe3ad;    // broken_image
    case Icons::Error: return 0xe001;          // error_outline
    case Icons::Equalizer: return 0xe1b8;      // graphic_eq
    case Icons::Headphones: return 0xf01f;     // headphones
    case Icons::PlayCircle: return 0xe039;     // play_circle_outline
    case Icons::PauseCircle: return 0xe036;    // pause_circle_outline
    case Icons::Mail: return 0xe158;           // mail
    case Icons::Lock: return 0xe897;           // lock
    case Icons::Visibility: return 0xe8f4;     // visibility
    case Icons::VisibilityOff: return 0xe8f5;  // visibility_off
    case Icons::Phone: return 0xe325;          // phone_iphone
    case Icons::Pin: return 0xf045;            // pin
    case Icons::Badge: return 0xea67;          // badge
    case Icons::AlternateEmail: return 0xe0e6; // alternate_email
    case Icons::Public: return 0xe80b;         // public
    case Icons::ExpandMore: return 0xe5cf;     // expand_more
    case Icons::Login: return 0xea77;          // login
    case Icons::PersonAdd: return 0xe7fe;      // person_add
    case Icons::Logout: return 0xe9ba;         // logout
    case Icons::CheckCircle: return 0xe86c;    // check_circle
    case Icons::ChevronRight: return 0xe5cc;   // chevron_right
    case Icons::AutoAwesome: return 0xe65f;    // auto_awesome
    case Icons::Refresh: return 0xe5d5;        // refresh
    case Icons::Timeline: return 0xe922;       // timeline
    case Icons::History: return 0xe889;        // history
    case Icons::ThumbDown: return 0xe8db;      // thumb_down
    case Icons::Hourglass: return 0xe88b;      // hourglass_empty
    case Icons::Bluetooth: return 0xe1a7;      // bluetooth
    case Icons::BluetoothOff: return 0xe1a9;   // bluetooth_disabled
    case Icons::Car: return 0xe531;            // directions_car
    case Icons::Speaker: return 0xe32d;        // speaker
    case Icons::Alarm: return 0xe855;          // alarm
    case Icons::Replay: return 0xe042;         // replay
    case Icons::Schedule: return 0xe8b5;       // schedule
    case Icons::ErrorOutline: return 0xe001;   // error_outline
    case Icons::Insights: return 0xf092;       // insights
    case Icons::NotificationsActive: return 0xe7f7; // notifications_active
    case Icons::Verified: return 0xef76;       // verified
    case Icons::WifiTethering: return 0xe1e2;  // wifi_tethering
    case Icons::QueueMusic: return 0xe03d;     // queue_music
    case Icons::Business: return 0xe0af;      // business
    case Icons::Terminal: return 0xeb8e;      // terminal
    case Icons::CloudQueue: return 0xe2c2;    // cloud_queue
    case Icons::Storage: return 0xe1db;       // storage
    case Icons::CloudOff: return 0xe2c1;      // cloud_off
    case Icons::AddLink: return 0xe178;       // add_link
    case Icons::Tv: return 0xe333;            // tv
    case Icons::ArrowUpward: return 0xe5d8;   // arrow_upward
    case Icons::Upload: return 0xe2c6;        // file_upload
    case Icons::FolderUpload: return 0xe9a3;  // drive_folder_upload
    case Icons::Sync: return 0xe627;          // sync
    case Icons::Stop: return 0xe047;          // stop
    case Icons::Group: return 0xe7ef;         // group
    case Icons::Star: return 0xe838;          // star
    case Icons::Watch: return 0xe334;         // watch
    case Icons::Biotech: return 0xea3a;       // biotech
    case Icons::Hearing: return 0xe023;       // hearing
    case Icons::Tune: return 0xe429;          // tune
    case Icons::Handyman: return 0xf10b;      // handyman
    case Icons::PhotoLibrary: return 0xe413;  // photo_library
    case Icons::Bedtime: return 0xef44;       // bedtime
    case Icons::OfflineShare: return 0xe9c5;  // offline_share
    case Icons::BatterySaver: return 0xefde;  // battery_saver
    case Icons::SystemUpdate: return 0xe62a;  // system_update
    case Icons::Radio: return 0xe03e;         // radio
    case Icons::Devices: return 0xe1b1;       // devices
    case Icons::MicExternal: return 0xef5a;   // mic_external_on
    case Icons::PhonelinkRing: return 0xe0dd; // phonelink_ring
    case Icons::Send: return 0xe163;          // send
    case Icons::Inbox: return 0xe156;         // inbox
    case Icons::Campaign: return 0xef49;      // campaign
    case Icons::Code: return 0xe86f;          // code
    case Icons::CloudSun: return 0x26c5;       // drawn as a shape (not in the icon font)
    case Icons::MusicNotes: return 0x266b;     // drawn as a shape (not in the icon font)
    }
    return 0xe5cd;
}

// Icons the font does not have, or draws too plainly to read at the rail's
// size, drawn from shapes of our own.
bool drawnAsShape(Icons::Name name)
{
    return name == Icons::MusicNotes || name == Icons::CloudSun || name == Icons::Explore;
}

// Half of a compass needle pointing north-east from the centre of the
// 24-unit grid (`north`), or south-west.
QPainterPath needleHalf(bool north, qreal length, qreal halfWidth)
{
    const QPointF c(12, 12);
    const QPointF along(0.70710678, -0.70710678);
    const QPointF across(0.70710678, 0.70710678);
    QPolygonF half;
    half << c + (north ? along : -along) * length << c + across * halfWidth << c - across * halfWidth;
    QPainterPath path;
    path.addPolygon(half);
    path.closeSubpath();
    return path;
}

// The selected compass: a disk with the needle cut out of it and a pivot.
QPainterPath compassFilledShape()
{
    QPainterPath disk;
    disk.addEllipse(QPointF(12, 12), 10, 10);
    const QPainterPath needle = needleHalf(true, 7, 3).united(needleHalf(false, 7, 3));
    QPainterPath pivot;
    pivot.addEllipse(QPointF(12, 12), 1.3, 1.3);
    return disk.subtracted(needle).united(pivot).simplified();
}

// The unselected compass: a ring with four cardinal ticks and a needle whose
// north half is solid and south half hollow, so it never reads as a bar
// across a circle.
QPainterPath compassOutlineShape(qreal strokeWidth)
{
    QPainterPath outer;
    outer.addEllipse(QPointF(12, 12), 10, 10);
    QPainterPath inner;
    inner.addEllipse(QPointF(12, 12), 10 - strokeWidth, 10 - strokeWidth);
    QPainterPath shape = outer.subtracted(inner);
    const qreal tick = 2.2;
    const qreal w = strokeWidth;
    for (const QRectF &r : {QRectF(12 - w / 2, 2, w, tick + w), QRectF(12 - w / 2, 22 - tick - w, w, tick + w),
                            QRectF(2, 12 - w / 2, tick + w, w), QRectF(22 - tick - w, 12 - w / 2, tick + w, w)}) {
        QPainterPath t;
        t.addRect(r);
        shape = shape.united(t);
    }
    const QPainterPath north = needleHalf(true, 6.2, 2.7);
    const QPainterPath south = needleHalf(false, 6.2, 2.7);
    QPainterPathStroker stroker;
    stroker.setWidth(strokeWidth * 2);
    stroker.setJoinStyle(Qt::MiterJoin);
    const QPainterPath hollow = stroker.createStroke(south).intersected(south);
    return shape.united(north).united(hollow);
}

// Two beamed eighth notes on the icon font's 24-unit grid.
QPainterPath musicNotesShape()
{
    QPainterPath heads;
    heads.setFillRule(Qt::WindingFill);
    QTransform left;
    left.translate(6.6, 17.6);
    left.rotate(-20);
    QPainterPath head;
    head.addEllipse(QPointF(0, 0), 3.3, 2.5);
    heads.addPath(left.map(head));
    QTransform right;
    right.translate(17.1, 15.1);
    right.rotate(-20);
    heads.addPath(right.map(head));
    heads.addRect(QRectF(8.5, 6.2, 1.7, 11.2));  // left stem
    heads.addRect(QRectF(19.0, 3.6, 1.7, 11.4)); // right stem
    QPolygonF beam;
    beam << QPointF(8.5, 5.0) << QPointF(20.7, 2.2) << QPointF(20.7, 5.8) << QPointF(8.5, 8.6);
    heads.addPolygon(beam);
    heads.closeSubpath();
    return heads.simplified();
}

// A cloud in front of the sun, on the same grid.
QPainterPath cloudSunShape()
{
    QPainterPath cloud;
    cloud.setFillRule(Qt::WindingFill);
    cloud.addEllipse(QPointF(9.6, 16.2), 3.6, 3.6);
    cloud.addEllipse(QPointF(14.6, 13.4), 4.9, 4.9);
    cloud.addEllipse(QPointF(19.0, 16.6), 3.2, 3.2);
    cloud.addRect(QRectF(9.6, 15.0, 9.4, 4.8));
    cloud = cloud.simplified();

    const QPointF sun(8.4, 8.6);
    QPainterPath rays;
    rays.setFillRule(Qt::WindingFill);
    rays.addEllipse(sun, 3.7, 3.7);
    for (int angle : {135, 180, 225, 270, 315}) {
        QPainterPath ray;
        ray.addRoundedRect(QRectF(5.2, -0.8, 2.3, 1.6), 0.8, 0.8);
        QTransform t;
        t.translate(sun.x(), sun.y());
        t.rotate(angle);
        rays.addPath(t.map(ray));
    }
    // The sun shows only where the cloud, with a gap around it, leaves it.
    QPainterPathStroker gap;
    gap.setWidth(3.0);
    const QPainterPath hidden = cloud.united(gap.createStroke(cloud));
    return rays.simplified().subtracted(hidden).united(cloud);
}

// `name` as a filled shape inside `rect`, placed as the icon font would draw it.
QPainterPath iconShape(const QRectF &rect, Icons::Name name)
{
    const qreal size = qMin(rect.width(), rect.height());
    if (drawnAsShape(name)) {
        static const QPainterPath notes = musicNotesShape();
        static const QPainterPath cloudSun = cloudSunShape();
        static const QPainterPath compass = compassFilledShape();
        QTransform t;
        t.translate(rect.center().x() - size / 2, rect.center().y() - size / 2);
        t.scale(size / 24.0, size / 24.0);
        return t.map(name == Icons::MusicNotes ? notes : name == Icons::CloudSun ? cloudSun : compass);
    }
    const QFont font = Icons::font(size);
    const QFontMetricsF metrics(font);
    const QString glyph = Icons::glyph(name);
    const qreal x = rect.center().x() - metrics.horizontalAdvance(glyph) / 2;
    const qreal baseline = rect.top() + (rect.height() - (metrics.ascent() + metrics.descent())) / 2 + metrics.ascent();
    QPainterPath path;
    path.addText(QPointF(x, baseline), font, glyph);
    return path;
}
} // namespace

QString Icons::glyph(Name name)
{
    const char32_t c = codepoint(name);
    return QString::fromUcs4(&c, 1);
}

QFont Icons::font(qreal pixelSize)
{
    QFont f(Fonts::icons());
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

bool Icons::available() { return Fonts::hasIcons(); }

void Icons::paint(QPainter &painter, const QRectF &rect, Name name, const QColor &color)
{
    if (drawnAsShape(name)) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(iconShape(rect, name), color);
        painter.restore();
        return;
    }
    if (!available())
        return;
    painter.save();
    painter.setFont(font(qMin(rect.width(), rect.height())));
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter, glyph(name));
    painter.restore();
}

void Icons::paintOutlined(QPainter &painter, const QRectF &rect, Name name, const QColor &color, qreal strokeWidth)
{
    if (!drawnAsShape(name) && !available())
        return;
    if (name == Explore) {
        // A compass of its own rather than the edge of the filled one.
        const qreal size = qMin(rect.width(), rect.height());
        QTransform t;
        t.translate(rect.center().x() - size / 2, rect.center().y() - size / 2);
        t.scale(size / 24.0, size / 24.0);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(t.map(compassOutlineShape(strokeWidth * 24.0 / qMax<qreal>(1, size))), color);
        painter.restore();
        return;
    }
    // The ring between the filled edge and a line `strokeWidth` inside it,
    // so the outline keeps the icon's size. Kept per icon and size.
    static QHash<QString, QPainterPath> rings;
    const QString key = QStringLiteral("%1/%2x%3/%4")
                            .arg(int(name))
                            .arg(qRound(rect.width() * 8))
                            .arg(qRound(rect.height() * 8))
                            .arg(qRound(strokeWidth * 8));
    auto it = rings.constFind(key);
    if (it == rings.constEnd()) {
        const QPainterPath shape = iconShape(QRectF(QPointF(0, 0), rect.size()), name).simplified();
        QPainterPathStroker stroker;
        stroker.setWidth(strokeWidth * 2);
        stroker.setJoinStyle(Qt::RoundJoin);
        stroker.setCapStyle(Qt::RoundCap);
        if (rings.size() > 256)
            rings.clear();
        it = rings.insert(key, stroker.createStroke(shape).intersected(shape));
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());
    painter.fillPath(*it, color);
    painter.restore();
}

QPixmap Icons::pixmap(Name name, const QColor &color, int size, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paint(painter, QRectF(0, 0, size, size), name, color);
    return pixmap;
}

QIcon Icons::icon(Name name, const QColor &color, int size)
{
    QIcon icon;
    icon.addPixmap(pixmap(name, color, size, 1.0));
    icon.addPixmap(pixmap(name, color, size, 2.0));
    return icon;
}

void Icons::paintCentred(QPainter &painter, const QRect &box, Name name, const QColor &color, int size)
{
    const QRectF glyph(QPointF(box.center()) - QPointF(size / 2.0 - 0.5, size / 2.0 - 0.5), QSizeF(size, size));
    paint(painter, glyph, name, color);
}

void Icons::paintTickBox(QPainter &painter, const QRect &cell, bool ticked, const QColor &outline)
{
    constexpr qreal kSide = 18;
    const QRectF box = QRectF(QPointF(cell.center()) - QPointF(kSide / 2, kSide / 2), QSizeF(kSide, kSide));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (ticked) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ClmColors::accent);
        painter.drawRoundedRect(box, 4, 4);
        paintCentred(painter, cell, Check, ClmColors::onAccent(), 16);
    } else {
        painter.setPen(QPen(outline, 1.6));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(0.8, 0.8, -0.8, -0.8), 4, 4);
    }
    painter.restore();
}
