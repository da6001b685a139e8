#include "ui/profile/profile_settings.h"

#include <QPainter>

ProfileTile::ProfileTile(Badge badge, Icons::Name icon, QWidget *parent)
    : QAbstractButton(parent), m_badge(badge), m_icon(icon)
{
}

void ProfileTile::setKeys(QString titleKey, QString subtitleKey)
{
    m_titleKey = std::move(titleKey);
    m_subtitleKey = std::move(subtitleKey);
    m_fixed = false;
}

void ProfileTile::setFixedTexts(QString title, QString subtitle)
{
    m_title = std::move(title);
    m_subtitle = std::move(subtitle);
    m_fixed = true;
}

void ProfileTile::relabel(const AppStrings &strings)
{
    if (m_fixed)
        return;
    m_title = strings.t(m_titleKey);
    m_subtitle = strings.t(m_subtitleKey);
    update();
}

QSize ProfileTile::sizeHint() const { return {320, 64}; }

void ProfileTile::paintEvent(QPaintEvent *) {}

namespace ProfileTiles {
QList<ProfileTile *> signedOut(QWidget *) { return {}; }
QList<ProfileTile *> signedIn(int, int, QWidget *) { return {}; }
} // namespace ProfileTiles

UiLanguagePicker::UiLanguagePicker(QWidget *parent) : QWidget(parent) {}
LyricsLanguagePicker::LyricsLanguagePicker(QWidget *parent) : QWidget(parent) {}
PalettePicker::PalettePicker(QWidget *parent) : QWidget(parent) {}
AccountActions::AccountActions(QWidget *parent) : QWidget(parent) {}

QCoro::Task<> AccountActions::confirmDeleteAccount() { co_return; }
