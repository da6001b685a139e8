#pragma once
#include "domain/models/track.h"
#include "platform/json.h"
#include "platform/scheduler.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class ClmButton;
class QAbstractButton;
class PlainLabel;
class QVBoxLayout;
class LyricsPosterCard;

// A few lyric lines of a track around the playing position, over its
// darkened cover, with one button that copies them as text with the
// track's link. Completes when the sheet closes.
QCoro::Task<> showLyricsPoster(QWidget *context, Track track);

// The content of the poster sheet. Its lyrics load once, right after it is
// first shown: from the lyrics cache, else from the backend, in the account's
// lyrics display language. The poster starts one line before the line being
// played when the track is the one playing, else at the first line.
class LyricsPosterSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 4;

    explicit LyricsPosterSheet(Track track, QWidget *parent = nullptr);

    const Track &track() const { return m_track; }
    const JsonList &posterLines() const { return m_posterLines; }
    bool loading() const { return m_loading; }
    QString shareLink() const;
    // What the copy button puts on the clipboard.
    QString posterText() const;
    QAbstractButton *copyButton() const;
    // The texts shown under the artist: the status line, or each poster
    // line's main text and translation.
    QStringList shownLines() const;

    // The first poster line for the active line index (-1: before the first).
    static int firstLine(int activeIndex);
    // A line's original and translation on two lines when both are there and
    // differ; otherwise the one that is there.
    static QString lineText(const JsonMap &line);
    // Title, artist, each line's text and the link; empty entries dropped.
    static QString composeText(const QString &title, const QString &artist, const JsonList &lines,
                               const QString &link);

Q_SIGNALS:
    // The lookup ended (with lines or without).
    void loaded();

private:
    static QCoro::Task<> load(QPointer<LyricsPosterSheet> self);
    void setLines(JsonList lines);
    void refresh();
    void showLines();
    void copy();

    Track m_track;
    QString m_base;
    QString m_lang = QStringLiteral("en");
    JsonList m_posterLines;
    bool m_loading = true;
    LyricsPosterCard *m_card;
    PlainLabel *m_brand;
    PlainLabel *m_title;
    PlainLabel *m_artist;
    QVBoxLayout *m_lines;
    QList<PlainLabel *> m_lineLabels;
    ClmButton *m_copy;
    Timer m_start;
};
