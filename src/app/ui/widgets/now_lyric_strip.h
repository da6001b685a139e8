#pragma once
#include "domain/models/track.h"
#include "platform/json.h"
#include "state/player_state.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class LocaleState;
class LyricsChip;
class PlainLabel;

// The current lyric line under the cover of the now-playing page, with its
// translation when the bilingual display applies, and three small chips:
// karaoke (opens the lyrics page), bilingual and AI translation. The strip is
// one tappable area that opens the lyrics page; it takes no space while no
// line is being sung. Lyrics are looked up once per track, in the account's
// lyrics language, cache first.
class NowLyricStrip : public QWidget {
    Q_OBJECT
public:
    explicit NowLyricStrip(std::function<void()> onOpen, QWidget *parent = nullptr);
    ~NowLyricStrip() override;

    const std::optional<JsonMap> &doc() const { return m_doc; }
    bool bilingual() const { return m_bilingual; }
    bool showsLine() const { return m_lineShown; }
    QString mainText() const;
    QString secondText() const;
    LyricsChip *chip(const QString &name) const;

    QCoro::Task<> translate();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void build();
    QCoro::Task<> ensure(Track track);
    void restyle();
    QString text(const char *key) const;
    QString uiLang() const;
    std::optional<QString> accountLang() const;

    std::function<void()> m_onOpen;
    PlayerState *m_player = nullptr;
    LocaleState *m_locale = nullptr;

    std::optional<JsonMap> m_doc;
    std::optional<qint64> m_docTrackId;
    std::optional<qint64> m_lookupTrackId;
    bool m_looking = false;
    bool m_bilingual = true;
    qint64 m_position = 0;
    bool m_lineShown = false;
    bool m_pressed = false;

    PlainLabel *m_main;
    PlainLabel *m_second;
    LyricsChip *m_wordChip;
    LyricsChip *m_biChip;
    LyricsChip *m_aiChip;
};
