#include "icons.h"

#include "fonts.h"

#include <QPainter>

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
    case Icons::Explore: return 0xe87a;        // explore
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
    }
    return 0xe5cd;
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
    if (!available())
        return;
    painter.save();
    painter.setFont(font(qMin(rect.width(), rect.height())));
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter, glyph(name));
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
