#pragma once
#include "l10n/app_strings.h"

#include <QPointer>
#include <QWidget>

class BusyButton;
class ClmButton;
class HomeCover;
class HomeTapTarget;
class PlainLabel;
class PlayerState;

// Under Home's hero: the now-playing card while a track is current, else the
// offer to resume the last saved session when there is one, else nothing
// (no space). It follows every change of the player.
class ContinueListeningStrip : public QWidget {
    Q_OBJECT
public:
    explicit ContinueListeningStrip(QWidget *parent = nullptr);

    QWidget *resumeCard() const { return m_resume; }
    HomeTapTarget *nowCard() const { return m_now; }
    BusyButton *resumeButton() const { return m_resumeButton; }
    BusyButton *dismissButton() const { return m_dismiss; }
    ClmButton *toggleButton() const { return m_toggle; }
    HomeCover *cover() const { return m_cover; }

private:
    void sync();
    void restyle();
    void resume();

    QPointer<PlayerState> m_player;
    AppStrings m_strings;
    QWidget *m_resume;
    PlainLabel *m_resumeIcon;
    PlainLabel *m_welcome;
    PlainLabel *m_resumeText;
    BusyButton *m_dismiss;
    BusyButton *m_resumeButton;
    HomeTapTarget *m_now;
    HomeCover *m_cover;
    PlainLabel *m_nowKicker;
    PlainLabel *m_nowTitle;
    PlainLabel *m_nowArtist;
    ClmButton *m_toggle;
};
