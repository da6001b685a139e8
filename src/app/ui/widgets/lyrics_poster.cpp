/*
 * Builds the lyrics poster, a card with title, artist and a few lines around the playing position,
 * and copies it as text. showLyricsPoster() wraps a LyricsPosterSheet in a scroll area and shows
 * it as a bottom sheet. The sheet first shows a status label, then load() runs from the event
 * loop, takes the lyrics from the cache or the backend and hands the chosen lines to setLines().
 * showLines() creates the labels and refresh() gives them fonts, colours and the status text, so
 * refresh() has to follow each showLines().
 */
#include "ui/widgets/lyrics_poster.h"

#include "domain/api/api_client.h"
#include "domain/api/lyrics_service.h"
#include "domain/api/media_url.h"
#include "l10n/app_strings.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "state/auth_state.h"
#include "state/locale_state.h"
#include "state/player_state.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/clipboard.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/navigator.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/scoped_state.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/lyrics_poster_card.h"
#include "ui/widgets/share_links.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include <stdexcept>

namespace {
// A missing key or a value that is not a string counts as empty.
QString trimmedText(const JsonMap &line, const char *key)
{
    const JsonValue value = line.value(QLatin1String(key));
    return value.isString() ? value.toString().trimmed() : QString();
}

// A poster line's main text and its translation (empty when there is none
// to show).
QPair<QString, QString> splitLine(const JsonMap &line)
{
    // Two different texts make a pair, with the original on top: "Hola" and "Hello" give {"Hola",
    // "Hello"}. Equal texts, or only one of them, give a single main text, so nothing is printed
    // twice.
    const QString original = trimmedText(line, "original");
    const QString text = trimmedText(line, "text");
    if (!original.isEmpty() && !text.isEmpty() && original != text)
        return {original, text};
    return {original.isEmpty() ? text : original, QString()};
}

void setColor(QWidget *widget, const QColor &color)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, color);
    widget->setPalette(pal);
}
} // namespace

LyricsPosterSheet::LyricsPosterSheet(Track track, QWidget *parent)
    : QWidget(parent), m_track(std::move(track)), m_card(new LyricsPosterCard(this)), m_copy(new ClmButton(this))
{
    setObjectName(QStringLiteral("lyricsPosterSheet"));
    // Without a client the sheet still opens, but the card gets no cover and the link is built
    // from the initial m_base.
    auto *api = scopedState<ApiClient>("Reading the backend address for a poster");
    if (api)
        m_base = api->base();

    auto *column = new QVBoxLayout(this);
    // Clear of the sheet's close button.
    column->setContentsMargins(24, 40, 24, 20);
    column->setSpacing(14);
    column->addWidget(m_card);

    auto *inner = new QVBoxLayout(m_card);
    inner->setContentsMargins(22, 22, 22, 22);
    inner->setSpacing(6);
    m_brand = new PlainLabel(QStringLiteral("Calimora Music"), m_card);
    m_brand->setObjectName(QStringLiteral("posterBrand"));
    inner->addWidget(m_brand);
    m_title = new PlainLabel(m_track.title, m_card);
    m_title->setObjectName(QStringLiteral("posterTitle"));
    m_title->setWordWrap(true);
    inner->addWidget(m_title);
    m_artist = new PlainLabel(m_track.artistName, m_card);
    m_artist->setObjectName(QStringLiteral("posterArtist"));
    m_artist->setWordWrap(true);
    inner->addWidget(m_artist);
    inner->addSpacing(10);
    // The lyric labels have a layout of their own, so showLines() can replace them without
    // disturbing the title and artist above.
    m_lines = new QVBoxLayout();
    m_lines->setSpacing(8);
    inner->addLayout(m_lines);
    inner->addStretch(1);
    if (api)
        m_card->setCoverUrl(abs(*api, m_track.coverUrl));

    m_copy->setObjectName(QStringLiteral("posterCopy"));
    m_copy->setCursor(Qt::PointingHandCursor);
    m_copy->setPadding(14);
    m_copy->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_copy, &QAbstractButton::clicked, this, [this]() { copy(); });
    column->addWidget(m_copy);
    column->addStretch(1);

    // In this order because the status label is created empty and gets its text and style only in
    // refresh().
    showLines();
    Restyle::follow(this, [this]() { refresh(); });
    refresh();
    // After the first frame.
    m_start = Scheduler::instance().singleShot(0, [this]() { fireAndForget(load(QPointer<LyricsPosterSheet>(this))); });
}

QString LyricsPosterSheet::shareLink() const
{
    return ShareLinks::link(m_base, m_track.id);
}

QString LyricsPosterSheet::posterText() const
{
    return composeText(m_track.title, m_track.artistName, m_posterLines, shareLink());
}

QAbstractButton *LyricsPosterSheet::copyButton() const
{
    return m_copy;
}

// Follows the labels, not the lyrics data: a translation is an entry of its own after its line,
// and the status text is included while it is shown.
QStringList LyricsPosterSheet::shownLines() const
{
    QStringList out;
    for (PlainLabel *label : m_lineLabels)
        out.append(label->text());
    return out;
}

// Starts one line before the active one to give it some context: 5 gives 4, while 1, 0 and
// negative values give 0.
int LyricsPosterSheet::firstLine(int activeIndex)
{
    return activeIndex >= 1 ? activeIndex - 1 : 0;
}

QString LyricsPosterSheet::lineText(const JsonMap &line)
{
    const auto [main, translation] = splitLine(line);
    return translation.isEmpty() ? main : main + QLatin1Char('\n') + translation;
}

// Puts title, artist, lines and link each on their own line. Empty parts are removed at the end,
// since a null QString compares equal to an empty one, so a missing artist or a line without words
// leaves no blank line.
QString LyricsPosterSheet::composeText(const QString &title, const QString &artist, const JsonList &lines,
                                       const QString &link)
{
    QStringList parts{title, artist};
    for (const JsonValue &line : lines)
        parts.append(lineText(line.toMap()));
    parts.append(link);
    parts.removeAll(QString());
    return parts.join(QLatin1Char('\n'));
}

// Takes a guarded pointer instead of using `this`, because the sheet can be destroyed before the
// delayed start or during the fetch. The track id is copied out before the wait for the same
// reason.
QCoro::Task<> LyricsPosterSheet::load(QPointer<LyricsPosterSheet> self)
{
    if (!self)
        co_return;
    const qint64 trackId = self->m_track.id;
    auto *api = scopedState<ApiClient>("Reading the backend client for poster lyrics");
    auto *locale = scopedState<LocaleState>("Reading the UI language for poster lyrics");
    auto *auth = scopedState<AuthState>("Reading the lyrics language for poster lyrics");
    auto *player = scopedState<PlayerState>("Reading the playing position for a poster");
    const QString lang = auth && auth->lyricsDisplayLang() ? *auth->lyricsDisplayLang() : QStringLiteral("auto");
    const QString uiLang = locale ? locale->locale() : QStringLiteral("en");
    // The position says where the poster starts only for the track that is playing.
    std::optional<qint64> position;
    if (player) {
        // The position belongs to whatever is playing. If that is another track, it would start
        // the poster at an unrelated line, so it stays unset and the poster begins at the first
        // line.
        const QList<Track> queue = player->queue();
        const int current = player->currentIndex();
        if (current >= 0 && current < queue.size() && queue.at(current).id == trackId)
            position = player->position();
    }

    JsonList lines;
    try {
        // A cached document is used as it is; the backend is asked only when there is none.
        std::optional<JsonMap> document = LyricsService::readCache(trackId, lang, uiLang);
        if (!document) {
            // Thrown to reach the handler below, so a missing client ends like a failed fetch,
            // with an empty poster and the status text.
            if (!api)
                throw std::runtime_error("no backend client");
            JsonMap fetched = co_await LyricsService::fetch(api, lang, trackId, uiLang);
            document = std::move(fetched);
        }
        // Entries that are not maps are dropped here, so line indexes from now on refer to the
        // filtered list, which is also the one given to activeIndex().
        for (const JsonValue &line : document->value(QStringLiteral("lines")).toArray()) {
            if (line.isMap())
                lines.append(line);
        }
    } catch (...) {
        logSetAside(lcUi, "Loading the lyrics of a poster");
        lines = JsonList();
    }
    // The sheet may have been closed during the fetch, and then there is nothing left to fill.
    if (!Navigator::stillShown(self))
        co_return;
    const int active = position ? qMax(0, LyricsService::activeIndex(*position, lines)) : 0;
    const int first = firstLine(active);
    JsonList shown;
    for (qsizetype i = first; i < lines.size() && shown.size() < kMaxLines; ++i)
        shown.append(lines.at(i));
    self->setLines(std::move(shown));
}

// m_loading has to be cleared before the two calls, as both read it to decide between the status
// text and the lines. loaded() comes last, when the labels are complete.
void LyricsPosterSheet::setLines(JsonList lines)
{
    m_posterLines = std::move(lines);
    m_loading = false;
    showLines();
    refresh();
    Q_EMIT loaded();
}

void LyricsPosterSheet::showLines()
{
    // Called once at first and once when the lookup ends.
    for (PlainLabel *label : m_lineLabels) {
        // deleteLater() acts only when control is back in the event loop, so the label is taken
        // out of the layout and hidden now to keep it from showing beside the new ones.
        m_lines->removeWidget(label);
        label->hide();
        label->deleteLater();
    }
    m_lineLabels.clear();
    auto addLabel = [this](const QString &text, bool translation) {
        auto *label = new PlainLabel(text, m_card);
        label->setWordWrap(true);
        // refresh() reads this property to tell a translation from a main line, just as it knows
        // the status label by its object name.
        label->setProperty("translation", translation);
        m_lines->addWidget(label);
        m_lineLabels.append(label);
    };
    if (m_loading) {
        addLabel(QString(), false);
        m_lineLabels.last()->setObjectName(QStringLiteral("posterStatus"));
        return;
    }
    if (m_posterLines.isEmpty()) {
        addLabel(QString(), false);
        m_lineLabels.last()->setObjectName(QStringLiteral("posterStatus"));
        return;
    }
    for (const JsonValue &line : m_posterLines) {
        const auto [main, translation] = splitLine(line.toMap());
        if (main.isEmpty())
            continue; // a line without words (an instrumental gap)
        addLabel(main, false);
        if (!translation.isEmpty())
            addLabel(translation, true);
    }
}

// Reads the locale again on each call, so a changed UI language reaches the texts. m_lang keeps
// the result for the message in copy().
void LyricsPosterSheet::refresh()
{
    auto *locale = scopedState<LocaleState>("Reading the UI language of the poster");
    m_lang = locale ? locale->locale() : QStringLiteral("en");
    const AppStrings s(m_lang);

    QFont brand = Fonts::font(Fonts::poppins(), 11, QFont::DemiBold);
    brand.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    m_brand->setFont(brand);
    setColor(m_brand, ClmColors::accent);
    m_title->setFont(Fonts::display(22, m_track.title));
    setColor(m_title, Qt::white);
    m_artist->setFont(Fonts::font(Fonts::poppins(), 14));
    // An alpha of 179 out of 255 is about 70 % white; translations use 153, which is 60 %, to
    // stand back behind the main lines.
    setColor(m_artist, QColor(255, 255, 255, 179));
    m_artist->setVisible(!m_track.artistName.isEmpty());

    for (PlainLabel *label : m_lineLabels) {
        if (label->objectName() == QLatin1String("posterStatus")) {
            // Once loading has ended, a status label is there only because no lines were found.
            label->setText(s.t(m_loading ? QStringLiteral("lyrics.loading") : QStringLiteral("lyrics.poster.need")));
            label->setFont(Fonts::font(Fonts::poppins(), 14));
            setColor(label, QColor(255, 255, 255, 179));
        } else if (label->property("translation").toBool()) {
            label->setFont(Fonts::font(Fonts::poppins(), 12));
            setColor(label, QColor(255, 255, 255, 153));
        } else {
            label->setFont(Fonts::font(Fonts::poppins(), 16, QFont::Medium));
            setColor(label, Qt::white);
        }
    }

    m_copy->setText(s.t(QStringLiteral("lyrics.poster.copy")));
    m_copy->setAccessibleName(m_copy->text());
    m_copy->setTextFont(Fonts::font(Fonts::poppins(), 14, QFont::DemiBold));
    m_copy->setFill(ClmColors::accent);
    m_copy->setColor(ClmColors::accentInk);
}

void LyricsPosterSheet::copy()
{
    // Everything that needs this widget happens before the sheet is closed: the clipboard text,
    // the message and the search for the snack bar host. Closing may take the sheet apart, so only
    // local values are used after it, and the host is tested again through its QPointer.
    Clipboard::setText(posterText());
    const QString toast = AppStrings(m_lang).t(QStringLiteral("share.copied"));
    QPointer<SnackBarHost> host = SnackBarHost::of(this);
    if (BottomSheet *sheet = BottomSheet::of(this))
        sheet->close();
    if (host)
        host->showMessage(toast);
}

QCoro::Task<> showLyricsPoster(QWidget *context, Track track)
{
    if (!context)
        co_return;
    auto *content = new LyricsPosterSheet(std::move(track));
    BottomSheet::Options options;
    options.background = ClmColors::elevated;
    options.radius = 20;
    // Measured while the card holds only the status label, hence the extra height.
    const int wanted = content->sizeHint().height() + 220; // room for the lines that load
    const int windowHeight = context->window() ? qMax(1, context->window()->height()) : 600;
    // On a short window the content scrolls inside the sheet.
    auto *scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // The scroll area takes ownership of the content. setWidget() also turns on background
    // filling, so it has to be switched off after this call, not before.
    scroll->setWidget(content);
    content->setAutoFillBackground(false);
    // The share of the window the sheet takes, kept between 0.4 and 0.9. A wanted height of 700
    // gives 0.875 in a window of 800, is cut to 0.9 in one of 600, and is raised from 0.35 to 0.4
    // in one of 2000.
    options.heightFactor = qBound(0.4, double(wanted) / windowHeight, 0.9);
    co_await BottomSheet::showModal(context, scroll, options);
}
