#pragma once
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QPainter;
class QRectF;

// The app's icons, drawn from the Material Icons font by name.
class Icons {
public:
    enum Name {
        Play, Pause, SkipNext, SkipPrevious, Shuffle, Repeat, RepeatOne, Queue, Heart, HeartOutline, Download, More,
        MoreHorizontal, Close, Search, Home, Explore, Mood, Library, Folder, FolderOpen, Person, PersonOutline, Add,
        Check, Cast, Lyrics, Notes, Timer, Speed, MusicNote, Eco, ChevronDown, Back, Share, Comment, DragHandle,
        PhoneLink, Movie, AudioTrack, Album, Cloud, Settings, Delete, Edit, Mic, Image, BrokenImage, Error, Equalizer,
        Headphones, PlayCircle, PauseCircle, Mail, Lock, Visibility, VisibilityOff, Phone, Pin, Badge, AlternateEmail,
        Public, ExpandMore, Login, PersonAdd, Logout, CheckCircle, ChevronRight, AutoAwesome, Refresh, Timeline, History,
        ThumbDown, Hourglass, Bluetooth, BluetoothOff, Car, Speaker, Alarm, Replay, Schedule, ErrorOutline, Insights,
        NotificationsActive, Verified, WifiTethering, QueueMusic, Business, Terminal, CloudQueue, Storage, CloudOff, AddLink, Tv,
        ArrowUpward, Upload, FolderUpload, Sync, Stop, Group, Star, Watch, Biotech, Hearing, Tune, Handyman, PhotoLibrary,
        Bedtime, OfflineShare, BatterySaver, SystemUpdate, Radio, Devices, MicExternal, PhonelinkRing, Send, Inbox,
        Campaign, Code,
        // Not in the icon font: drawn as shapes. Keep these last.
        CloudSun, MusicNotes,
    };

    // The character of `name` in the icon font.
    static QString glyph(Name name);
    static QFont font(qreal pixelSize);
    // Whether the icon font is there (else icons are blank).
    static bool available();

    static void paint(QPainter &painter, const QRectF &rect, Name name, const QColor &color);
    // The icon `size` pixels square in the middle of `box` (painted rows).
    static void paintCentred(QPainter &painter, const QRect &box, Name name, const QColor &color, int size);
    // The check box of a painted song row, 18 pixels square in the middle of
    // `cell`: an accent square with a tick when `ticked`, else an outline in
    // `outline`.
    static void paintTickBox(QPainter &painter, const QRect &cell, bool ticked, const QColor &outline);
    // The icon's outline only (the lighter look of an unselected item): the
    // edges of the filled shape stroked `strokeWidth` pixels wide.
    static void paintOutlined(QPainter &painter, const QRectF &rect, Name name, const QColor &color,
                              qreal strokeWidth = 1.5);
    static QPixmap pixmap(Name name, const QColor &color, int size, qreal devicePixelRatio = 1.0);
    static QIcon icon(Name name, const QColor &color, int size = 24);
};
