#pragma once
#include "domain/desktop/desktop_hotkey_prefs.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

class BusyButton;
class ClmButton;
class HotkeyRow;
class LocalPlayerState;
class ProgressRing;
class QLabel;
class SegmentButton;
class ToggleSwitch;
struct HotkeyReport;

// The page of desktop playback settings: the local player's switches (gapless
// playback, bit-perfect output, video hardware decoding) with the sample rate
// of what plays, the table of in-app keys, and the editor of the five global
// hotkeys. A row records a new key combination from the keyboard; edits stay
// on the page until Save stores and re-registers them. It follows the local
// player in place, so focus and a recording in progress survive its changes.
class DesktopPlaybackScreen : public QWidget {
    Q_OBJECT
public:
    explicit DesktopPlaybackScreen(QWidget *parent = nullptr);
    ~DesktopPlaybackScreen() override;

    // The label of each action, in the order of the rows.
    static const QList<QPair<QString, QString>> &actionLabels();
    // The snack bar's text after a Save: "Shortcuts saved" when every action
    // holds its hotkey, else which ones could not be registered and why.
    static QString saveMessage(const HotkeyReport &report, const QStringList &actions);

    const HotkeyAssignments &assignments() const { return m_assignments; }
    bool loading() const { return m_loading; }
    // The action whose row records; empty when none does.
    QString recording() const { return m_recording; }
    void startRecording(const QString &action);

    QCoro::Task<> save();
    QCoro::Task<> reset();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *buildContent(QWidget *parent);
    QCoro::Task<> load();
    bool capturesKeysOf(QObject *watched) const;
    void stopRecording();
    void syncPlayer();
    void syncHotkeys();
    void restyle();
    void setBusy(bool busy);

    LocalPlayerState *m_local = nullptr;
    HotkeyAssignments m_assignments;
    bool m_loading = true;
    bool m_busy = false;
    QString m_recording;

    ClmButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    ToggleSwitch *m_gapless = nullptr;
    ToggleSwitch *m_bitPerfect = nullptr;
    SegmentButton *m_hwAuto = nullptr;
    SegmentButton *m_hwSoftware = nullptr;
    QWidget *m_rateRow = nullptr;
    QLabel *m_rateIcon = nullptr;
    QLabel *m_rateTitle = nullptr;
    QLabel *m_rateLine = nullptr;
    BusyButton *m_reset = nullptr;
    BusyButton *m_save = nullptr;
    QLabel *m_hint = nullptr;
    ProgressRing *m_progress = nullptr;
    QList<HotkeyRow *> m_rows;
    QList<QLabel *> m_headings;
    QList<QLabel *> m_bodies;  // fg texts
    QList<QLabel *> m_notes;   // muted texts
    QList<QWidget *> m_dividers;
};
