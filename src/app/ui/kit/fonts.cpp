/*
 * Registers the UI's font files with Qt and builds fonts whose family lists continue with
 * installed CJK and emoji faces. The family accessors call load() first, and its results stay in
 * one shared record for the life of the process. Where a text family is empty in that record, a
 * system or application font takes its place. Loading waits until a QGuiApplication exists, so an
 * earlier call leaves the work to a later one.
 */
#include "ui/kit/fonts.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>

namespace {
// Holds family names as the font database reports them, empty where nothing loaded. `done` says
// that loading was attempted, not that it succeeded.
struct Loaded {
    bool done = false;
    QString righteous;
    QString spaceGrotesk;
    QString poppins;
    QString icons;
};

Loaded &loaded()
{
    static Loaded state;
    return state;
}

// Returns the first family in the file, or an empty string. A missing file is passed over
// silently; only one that exists but cannot be loaded is logged.
QString addFont(const QString &path)
{
    if (!QFileInfo::exists(path))
        return {};
    const int id = QFontDatabase::addApplicationFont(path);
    if (id < 0) {
        qCWarning(lcUi).noquote() << "Fonts: cannot load" << path;
        return {};
    }
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.first();
}

QString loadFamily(const QStringList &folders, const QStringList &files)
{
    QString family;
    // Each file of a folder is registered even once the name is known, because the bold files add
    // weights to the same family. The first folder that yields a name ends the search, so a folder
    // with only the bold file still wins over a later complete one.
    for (const QString &folder : folders) {
        for (const QString &file : files) {
            const QString name = addFont(QDir(folder).filePath(file));
            if (family.isEmpty())
                family = name;
        }
        if (!family.isEmpty())
            break;
    }
    return family;
}

QString systemFamily() { return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(); }

// Whether `family` is installed with a bold style of its own (not a
// synthesized one).
bool hasBoldFace(const QString &family)
{
    if (!QFontDatabase::hasFamily(family))
        return false;
    const QStringList styles = QFontDatabase::styles(family);
    for (const QString &style : styles) {
        // Styles of weight 400 and 900 pass, as 900 is at least QFont::Bold (700); 400 and 600 do
        // not.
        if (QFontDatabase::weight(family, style) >= QFont::Bold)
            return true;
    }
    return false;
}

// The installed CJK faces with a bold weight: Simplified Chinese first (the
// app's second language), then the other CJK variants for the characters it
// draws differently or lacks.
QStringList findCjkFaces()
{
    QStringList out;
    for (const char *family : {"Noto Sans CJK SC", "Noto Sans CJK TC", "Noto Sans CJK JP", "Noto Sans CJK KR",
                               "Source Han Sans SC", "WenQuanYi Zen Hei", "Noto Sans SC"}) {
        if (hasBoldFace(QString::fromLatin1(family)))
            out << QString::fromLatin1(family);
    }
    return out;
}

const QStringList &cjkFaces()
{
    // Scanned once, so fonts installed while the app runs go unnoticed. Callers check for a
    // QGuiApplication first, since the font database needs one.
    static const QStringList faces = findCjkFaces();
    return faces;
}

QStringList findFallbacks()
{
    QStringList out = cjkFaces();
    for (const char *family : {"Noto Color Emoji", "Twemoji", "Apple Color Emoji", "Segoe UI Emoji"}) {
        if (QFontDatabase::hasFamily(QString::fromLatin1(family)))
            out << QString::fromLatin1(family);
    }
    return out;
}
} // namespace

QStringList Fonts::fontFolders()
{
    QStringList folders;
    folders << QStringLiteral(CLM_FONT_DIR);
    // applicationDirPath() needs an application object; without one only the compiled-in folder is
    // listed.
    if (QCoreApplication::instance())
        folders << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/calimora-music/fonts"));
    return folders;
}

QStringList Fonts::iconFontFiles()
{
    return {QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"),
            QStringLiteral("/usr/local/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf")};
}

void Fonts::load()
{
    Loaded &state = loaded();
    if (state.done || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    // Set before the work, so missing fonts are not searched for and logged again on every
    // accessor call.
    state.done = true;
    const QStringList folders = fontFolders();
    state.righteous = loadFamily(folders, {QStringLiteral("Righteous-Regular.ttf")});
    state.spaceGrotesk = loadFamily(folders, {QStringLiteral("SpaceGrotesk-Regular.ttf"), QStringLiteral("SpaceGrotesk-Bold.ttf")});
    state.poppins = loadFamily(folders, {QStringLiteral("Poppins-Regular.ttf"), QStringLiteral("Poppins-SemiBold.ttf"),
                                         QStringLiteral("Poppins-Bold.ttf")});
    for (const QString &file : iconFontFiles()) {
        state.icons = addFont(file);
        if (!state.icons.isEmpty())
            break;
    }
    if (state.icons.isEmpty()) {
        // Installed somewhere else under the system's font folder.
        QDirIterator it(QStringLiteral("/usr/share/fonts"), {QStringLiteral("MaterialIcons-Regular.ttf")}, QDir::Files,
                        QDirIterator::Subdirectories);
        // Only the first match is tried.
        if (it.hasNext())
            state.icons = addFont(it.next());
    }
    if (state.righteous.isEmpty() || state.spaceGrotesk.isEmpty() || state.poppins.isEmpty())
        qCInfo(lcUi) << "Fonts: some UI fonts are missing; the system font stands in for them";
    if (state.icons.isEmpty())
        qCWarning(lcUi) << "Fonts: the Material Icons font is missing (package fonts-material-design-icons-iconfont); icons will be blank";
}

QString Fonts::righteous()
{
    load();
    return loaded().righteous.isEmpty() ? systemFamily() : loaded().righteous;
}

QString Fonts::spaceGrotesk()
{
    load();
    return loaded().spaceGrotesk.isEmpty() ? systemFamily() : loaded().spaceGrotesk;
}

QString Fonts::text()
{
    load();
    if (!loaded().poppins.isEmpty())
        return loaded().poppins;
    // Body text falls back to the current application font, while the other text families fall
    // back to the system's general font.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QGuiApplication::font().family();
    return systemFamily();
}

QString Fonts::poppins()
{
    load();
    return loaded().poppins.isEmpty() ? systemFamily() : loaded().poppins;
}

QStringList Fonts::fallbackFamilies()
{
    // Checked ahead of the static, otherwise a call made too early would fix an empty list for
    // good.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return {};
    static const QStringList families = findFallbacks();
    return families;
}

QFont Fonts::withFallbacks(const QFont &font)
{
    QStringList families = font.families();
    if (families.isEmpty())
        families << font.family();
    for (const QString &family : fallbackFamilies()) {
        // Skipping families already listed keeps a font that passes through here twice free of
        // duplicates.
        if (!families.contains(family))
            families << family;
    }
    QFont out = font;
    out.setFamilies(families);
    return out;
}

void Fonts::applyToApplication()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    load();
    QFont font = QGuiApplication::font();
    // Replaces only the families; size and weight stay as they were. Without Poppins, text()
    // returns the application font's own family, so that one is kept.
    font.setFamilies({text()});
    QGuiApplication::setFont(withFallbacks(font));
}

QString Fonts::icons()
{
    load();
    // Stays empty when no icon font was loaded; no other family is substituted.
    return loaded().icons;
}

// The comma operator runs load() first and returns the test on its right.
bool Fonts::hasRighteous() { return load(), !loaded().righteous.isEmpty(); }

bool Fonts::hasSpaceGrotesk() { return load(), !loaded().spaceGrotesk.isEmpty(); }

bool Fonts::hasPoppins() { return load(), !loaded().poppins.isEmpty(); }

bool Fonts::hasIcons() { return load(), !loaded().icons.isEmpty(); }

QFont Fonts::font(const QString &family, qreal pixelSize, QFont::Weight weight)
{
    QFont f(family);
    // Qt needs a pixel size above zero: 13.6 becomes 14, and 0.3 rounds to 0 and is raised to 1.
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    f.setWeight(weight);
    return withFallbacks(f);
}

bool Fonts::hasCjk(const QString &text)
{
    // Decoded to UCS-4 so that a Han character stored as a surrogate pair is tested as one
    // character.
    for (const uint c : text.toUcs4()) {
        switch (QChar::script(c)) {
        case QChar::Script_Han:
        case QChar::Script_Hiragana:
        case QChar::Script_Katakana:
        case QChar::Script_Hangul:
        case QChar::Script_Bopomofo:
            return true;
        default:
            break;
        }
    }
    return false;
}

QFont Fonts::display(qreal pixelSize, const QString &text)
{
    if (!hasCjk(text) || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()) || cjkFaces().isEmpty())
        return font(righteous(), pixelSize);
    QFont f = font(cjkFaces().first(), pixelSize, QFont::Bold);
    QStringList families = f.families();
    // The list always has a first entry, so index 1 is valid. Families "A, B, emoji" become "A,
    // Righteous, B, emoji", which puts Righteous ahead of the remaining fallbacks.
    families.insert(1, righteous());
    f.setFamilies(families);
    return f;
}
