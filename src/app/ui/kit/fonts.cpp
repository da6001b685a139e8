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
} // namespace

QStringList Fonts::fontFolders()
{
    QStringList folders;
    folders << QStringLiteral(CLM_FONT_DIR);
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

QString Fonts::poppins()
{
    load();
    return loaded().poppins.isEmpty() ? systemFamily() : loaded().poppins;
}

QString Fonts::icons()
{
    load();
    return loaded().icons;
}

bool Fonts::hasRighteous() { return load(), !loaded().righteous.isEmpty(); }

bool Fonts::hasSpaceGrotesk() { return load(), !loaded().spaceGrotesk.isEmpty(); }

bool Fonts::hasPoppins() { return load(), !loaded().poppins.isEmpty(); }

bool Fonts::hasIcons() { return load(), !loaded().icons.isEmpty(); }

QFont Fonts::font(const QString &family, qreal pixelSize, QFont::Weight weight)
{
    QFont f(family);
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    f.setWeight(weight);
    return f;
}
