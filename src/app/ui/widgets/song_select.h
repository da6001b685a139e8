#pragma once
#include "l10n/app_strings.h"
#include "domain/models/track.h"

#include <QList>
#include <QSet>
#include <QWidget>

#include <functional>

class ClmButton;
class QAbstractButton;

// The multi-select kit of song lists: a row's checkbox, the selection
// functions and the toolbar that acts on the selection. The selection is a
// set of track ids that the screen owns.

// A checkbox showing `checked`; any change calls `onToggle` (which flips the
// screen's selection). Accent fill and accent-ink mark while checked.
QAbstractButton *songSelectCheckbox(std::function<void()> onToggle, bool checked, QWidget *parent = nullptr);

// The selected tracks in list order; with no selection, every track.
QList<Track> tracksForIds(const QList<Track> &tracks, const QSet<qint64> &ids);

// Adds the id when absent, removes it when present.
void toggleSongId(QSet<qint64> &ids, qint64 id);

// The toolbar over a song list while tracks are selected: "3 / 12", then
// Play 3, Add to queue, Download and Delete (each only when given), Select
// all and Clear, wrapping onto further lines when narrow. With nothing
// selected it is an empty box. It re-labels and re-colours itself when the
// language or the palette changes.
class SongSelectToolbar : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> play;
        std::function<void()> addToQueue;
        std::function<void()> selectAll;
        std::function<void()> clear;
        std::function<void()> download; // optional
        std::function<void()> remove;   // optional: the delete button
    };

    SongSelectToolbar(AppStrings strings, int selected, int total, Actions actions, QWidget *parent = nullptr);

    // The buttons, in their order (for tests and focus).
    QList<QAbstractButton *> buttons() const { return m_buttons; }
    QString countText() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Label {
        ClmButton *button;
        QString key;
        bool accent; // the Play button: accent colour, the count after the text
    };
    int place(int width, bool apply) const;
    void restyle();

    AppStrings m_strings;
    int m_selected;
    int m_total;
    QWidget *m_count = nullptr;
    QList<QAbstractButton *> m_buttons;
    QList<QWidget *> m_items;
    QList<Label> m_labels;
};
