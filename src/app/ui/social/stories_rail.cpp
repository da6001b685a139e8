/*
 * Shows the signed-in user's story feed as a horizontal strip of rings and opens a story in a
 * dialog. Account notifications reach decide(), which empties the strip when signed out or starts
 * load(); load() fetches the feed and hands the result to setStories(), which has rebuild() make
 * the rings anew. One load runs at a time: m_loading blocks a second one, m_loadingToken records
 * whose reply is awaited, and m_reload asks for another round afterwards. Each ring carries its
 * own copy of its story and calls back into openStory(), so a click does not depend on the list.
 */
#include "ui/social/stories_rail.h"

#include "domain/api/api_client.h"
#include "domain/api/media_url.h"
#include "platform/fire_and_forget.h"
#include "state/auth_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/ink.h"
#include "ui/kit/modal_dialog.h"
#include "ui/kit/network_image.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/scoped_state.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
// The strip height must hold the ring, a 4 px gap and the handle: 86 - 64 - 4 leaves 18 px for the
// text. Changing one of these sizes means checking the others, since StoryRing places its children
// by plain arithmetic, without a layout.
constexpr int kStripHeight = 86;
constexpr int kRing = 64;
constexpr qreal kRingWidth = 2.5;
constexpr int kItemWidth = 72;
constexpr int kGap = 10;

QFont textFont(qreal size, QFont::Weight weight = QFont::Normal) { return Fonts::font(Fonts::text(), size, weight); }

// A text field of a story; none when missing or null.
std::optional<QString> fieldText(const JsonMap &story, const char *key)
{
    // A value that is not a string is turned into text instead of being dropped, so a numeric user
    // name still shows. An empty string counts as present here; callers that care test for it
    // themselves.
    const JsonValue value = story.value(QLatin1String(key));
    if (Json::isAbsent(value))
        return std::nullopt;
    return value.isString() ? value.toString() : Json::textForm(value);
}

// An image path of a story; none unless it is non-empty text.
std::optional<QString> imageOf(const JsonMap &story, const char *key)
{
    // Stricter than fieldText(): a number or an object is not converted, because its text form
    // would not be an image path. Empty text counts as missing too, which lets rebuild() move on
    // to the next field.
    const JsonValue value = story.value(QLatin1String(key));
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

// One story: the ring with its image or initial, and the handle below it.
// Focusable; Enter, Space or a click opens the story.
class StoryRing : public QWidget {
public:
    // An empty `image` means no NetworkImage is made, and paintEvent() then draws the initial
    // instead. The story is only read here; what a click opens is decided by the `open` callback.
    StoryRing(const JsonMap &story, const QString &image, std::function<void()> open, QWidget *parent)
        : QWidget(parent), m_open(std::move(open))
    {
        setObjectName(QStringLiteral("storyRing"));
        setFixedSize(kItemWidth, kStripHeight);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        const QString name = fieldText(story, "username").value_or(QString());
        // "anna" gives "A". Without a name the letter is "S", in line with the "Story" that
        // handleOf() returns in that case.
        m_initial = name.isEmpty() ? QStringLiteral("S") : name.left(1).toUpper();
        // Also set as a property, so it can be read through the plain QWidget pointer that ring()
        // returns; this class is local to the file.
        setProperty("initial", m_initial);
        setAccessibleName(StoriesRail::handleOf(story));
        if (!image.isEmpty()) {
            m_image = new NetworkImage(this);
            m_image->setObjectName(QStringLiteral("storyImage"));
            const int inset = 4;
            // The inset leaves a band of the ring visible around the picture: 64 - 2 * 4 gives a
            // 56 px square at x = 8, y = 4, and a radius of half its side makes it a circle. Of
            // the 4 px band, the outline takes 2.5.
            m_image->setGeometry(ringLeft() + inset, inset, kRing - 2 * inset, kRing - 2 * inset);
            m_image->setRadius((kRing - 2 * inset) / 2.0);
            m_image->setDecodeMaxSide(256);
            // While there is no picture to show, the gradient painted underneath stays visible
            // instead of a grey block.
            m_image->setPlaceholderColor(Qt::transparent);
            m_image->setUrl(image);
        }
        m_handle = new PlainLabel(StoriesRail::handleOf(story), this);
        m_handle->setObjectName(QStringLiteral("storyHandle"));
        m_handle->setElideMode(Qt::ElideRight);
        m_handle->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        m_handle->setGeometry(0, kRing + 4, kItemWidth, kStripHeight - kRing - 4);
        restyle();
    }

    NetworkImage *image() const { return m_image; }
    QString initial() const { return m_initial; }
    PlainLabel *handle() const { return m_handle; }

    // Handle font and colour are set again on each call, while ring and initial read the palette
    // in paintEvent(), so update() is enough for them.
    void restyle()
    {
        m_handle->setFont(textFont(12));
        Ink::set(m_handle, ClmColors::fg);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The pen is centred on the ellipse's edge, so the circle is pulled in by half the pen
        // width on each side. With 2.5 px the ellipse is 61.5 px wide and its outline ends exactly
        // at the 64 px ring instead of being cut off at the top.
        const QRectF circle(ringLeft() + kRingWidth / 2, kRingWidth / 2, kRing - kRingWidth, kRing - kRingWidth);
        QLinearGradient fill(circle.topLeft(), circle.bottomRight());
        fill.setColorAt(0, ClmColors::secondary);
        fill.setColorAt(1, ClmColors::accent);
        p.setBrush(fill);
        p.setPen(QPen(ClmColors::accent, kRingWidth));
        p.drawEllipse(circle);
        if (!m_image) {
            p.setPen(ClmColors::onAccent());
            p.setFont(textFont(24, QFont::Bold));
            p.drawText(circle, Qt::AlignCenter, m_initial);
        }
        if (hasFocus()) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(ClmColors::fg, 2));
            // Moved in by 1 px on each side so that the 2 px pen stays within the widget. The
            // frame surrounds the whole item, handle included.
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Opening happens on release, and only if the pointer is still over the item, so dragging
        // off the ring cancels the click.
        if (rect().contains(event->position().toPoint()) && event->button() == Qt::LeftButton)
            m_open();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
            m_open();
            return;
        }
        // Other keys go to the base class, which leaves them unaccepted so that parents can still
        // handle them, Tab navigation being separate from this.
        QWidget::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent *event) override
    {
        QWidget::focusInEvent(event);
        // Tabbing along the strip keeps the focused ring in view.
        for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
            if (auto *area = qobject_cast<QScrollArea *>(w)) {
                // The walk goes from the strip through the viewport to the scroll area and stops
                // at the first one found, so only the strip scrolls, not an area further out.
                area->ensureWidgetVisible(this, 0, 0);
                break;
            }
        }
        update();
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        QWidget::focusOutEvent(event);
        update();
    }

private:
    static int ringLeft() { return (kItemWidth - kRing) / 2; }

    std::function<void()> m_open;
    NetworkImage *m_image = nullptr;
    PlainLabel *m_handle = nullptr;
    QString m_initial;
};
} // namespace

// Order matters at the end: the widgets must exist and m_api must be set before the account is
// watched, because decide() reads m_api and reaches rebuild(), which uses the row and the strip.
// The first rebuild() finds no stories and hides the rail until a load brings some.
StoriesRail::StoriesRail(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("StoriesRail"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // A fixed English heading, as the story texts themselves are.
    m_heading = Ink::label(QStringLiteral("Stories"), this, Fonts::display(18), false);
    m_heading->setObjectName(QStringLiteral("storiesHeading"));
    column->addWidget(m_heading);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("storiesScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip keeps its own size instead of being stretched to the viewport, which is why
    // rebuild() has to call adjustSize() after adding rings.
    m_scroll->setWidgetResizable(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_strip = new QWidget();
    m_strip->setObjectName(QStringLiteral("storiesStrip"));
    m_strip->setAutoFillBackground(false);
    m_row = new QHBoxLayout(m_strip);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(kGap);
    // The scroll area takes ownership of the strip, which was created without a parent. The layout
    // is installed before this call, as QScrollArea needs it to be.
    m_scroll->setWidget(m_strip);
    // Room for the scroll bar is reserved even while it is not shown; otherwise it would cover the
    // handles as soon as the rings overflow the width.
    m_scroll->setFixedHeight(kStripHeight + m_scroll->horizontalScrollBar()->sizeHint().height());
    column->addWidget(m_scroll);

    m_api = scopedState<ApiClient>("The stories strip's backend client");
    watchedState<AuthState>(this, [this]() { decide(); }, "The stories strip's account");
    Restyle::follow(this, [this]() { restyle(); });
    restyle();
    rebuild();
    decide();
}

QWidget *StoriesRail::ring(int index) const { return index >= 0 && index < m_rings.size() ? m_rings.at(index) : nullptr; }

QString StoriesRail::handleOf(const JsonMap &story)
{
    const QString name = fieldText(story, "username").value_or(QString());
    return name.isEmpty() ? QStringLiteral("Story") : QStringLiteral("@") + name;
}

// "Song" and "Band" give "Song — Band". Only a missing or null title suppresses the line; a
// missing artist does not.
std::optional<QString> StoriesRail::trackLineOf(const JsonMap &story)
{
    const std::optional<QString> title = fieldText(story, "track_title");
    if (!title)
        return std::nullopt;
    return *title + QStringLiteral(" — ") + fieldText(story, "track_artist").value_or(QString());
}

// Each notification while signed in and idle fetches the feed again, even if the token is the
// same.
void StoriesRail::decide()
{
    if (!m_api || !m_api->signedIn()) {
        // Signed out: the strip empties at once; a load still running for the
        // old account is thrown away when it ends.
        m_reload = false;
        setStories({});
        return;
    }
    if (m_loading) {
        // A second load cannot start now, so a changed token is only noted. Several changes during
        // one load thus lead to a single further load, and a notification with the same token adds
        // nothing.
        if (m_api->token() != m_loadingToken)
            m_reload = true;
        return;
    }
    fireAndForget(load(QPointer<StoriesRail>(this)));
}

// Static, with a QPointer held in the coroutine, because the rail may be destroyed while the
// request is under way; after the await, `self` has to be tested before members are used.
QCoro::Task<> StoriesRail::load(QPointer<StoriesRail> self)
{
    if (!self || !self->m_api || self->m_loading)
        co_return;
    ApiClient *api = self->m_api;
    self->m_loading = true;
    self->m_loadingToken = api->token();
    self->m_reload = false;
    std::optional<QList<JsonMap>> fresh;
    try {
        const JsonValue reply = co_await api->get(QStringLiteral("/api/stories/feed"));
        // Entries that are not objects are skipped. A reply that is not an array leaves `fresh`
        // unset, which ends like a failure: an empty list, also replacing stories shown before.
        if (reply.isArray()) {
            QList<JsonMap> stories;
            for (const JsonValue &entry : reply.toArray()) {
                if (entry.isMap())
                    stories.append(entry.toMap());
            }
            fresh = std::move(stories);
        }
    } catch (...) {
        // Every failure empties the strip, silently.
    }
    if (!self)
        co_return;
    // Cleared before anything below starts another load, since load() returns at once while this
    // flag is set.
    self->m_loading = false;
    // Compared before the stored token is reset. If the load was sent with token A and the account
    // now has B, the reply is dropped and a load for B follows; when signed out, nothing follows,
    // as decide() has already emptied the strip.
    const bool current = self->m_api->token() == self->m_loadingToken;
    self->m_loadingToken.reset();
    if (!current) {
        // The account changed meanwhile: this reply is not for it.
        if (self->m_api->signedIn())
            fireAndForget(load(self));
        co_return;
    }
    self->setStories(fresh.value_or(QList<JsonMap>()));
    // Reached with the token unchanged at the end, for instance after A, then B, then A again
    // during the load: this reply is shown and one fresh load follows.
    if (self->m_reload) {
        self->m_reload = false;
        fireAndForget(load(self));
    }
}

void StoriesRail::setStories(QList<JsonMap> stories)
{
    m_stories = std::move(stories);
    rebuild();
}

void StoriesRail::rebuild()
{
    // Deleting a ring also takes it out of the row layout, so the list of pointers is all that is
    // left to clear.
    for (QWidget *ring : std::as_const(m_rings))
        delete ring;
    m_rings.clear();
    const bool visible = m_api && m_api->signedIn() && !m_stories.isEmpty();
    if (!visible) {
        hide();
        return;
    }
    QPointer<StoriesRail> self(this);
    for (const JsonMap &story : std::as_const(m_stories)) {
        // The story's own media comes first and the cover is the fallback. If neither yields an
        // address, the ring shows its initial.
        const QString image = abs(*m_api, imageOf(story, "media_url") ? imageOf(story, "media_url") : imageOf(story, "cover_url"));
        auto *ring = new StoryRing(story, image, [self, story]() {
            if (self)
                self->openStory(story);
        }, m_strip);
        m_row->addWidget(ring);
        m_rings.append(ring);
    }
    m_strip->adjustSize();
    QWidget::show();
}

void StoriesRail::restyle()
{
    Ink::set(m_heading, ClmColors::fg);
    // The cast holds because rebuild() is the only place that fills m_rings, and it adds nothing
    // but StoryRing objects. A different widget type in the list would break it.
    for (QWidget *ring : std::as_const(m_rings))
        static_cast<StoryRing *>(ring)->restyle();
}

void StoriesRail::openStory(const JsonMap &story)
{
    if (!m_api)
        return;
    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("storyDialog"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // No fallback to cover_url here, unlike in the ring: a story with only a cover opens without a
    // picture.
    const QString image = abs(*m_api, imageOf(story, "media_url"));
    if (!image.isEmpty()) {
        auto *picture = new NetworkImage(content);
        picture->setObjectName(QStringLiteral("storyDialogImage"));
        picture->setRadius(12);
        picture->setDecodeMaxSide(1024);
        // Width to height 0.75.
        picture->setFixedSize(240, 320);
        picture->setUrl(image);
        column->addWidget(picture, 0, Qt::AlignHCenter);
    }
    QLabel *handle = Ink::label(handleOf(story), content, textFont(16, QFont::Bold), false);
    handle->setObjectName(QStringLiteral("storyDialogHandle"));
    Ink::set(handle, ClmColors::fg);
    column->addWidget(handle);
    if (const std::optional<QString> track = trackLineOf(story)) {
        QLabel *line = Ink::label(*track, content, textFont(14), true);
        line->setObjectName(QStringLiteral("storyDialogTrack"));
        Ink::set(line, ClmColors::fg);
        column->addWidget(line);
    }
    if (const std::optional<QString> caption = fieldText(story, "caption")) {
        QLabel *text = Ink::label(*caption, content, textFont(14), true);
        text->setObjectName(QStringLiteral("storyDialogCaption"));
        Ink::set(text, ClmColors::mutedInk());
        column->addWidget(text);
    }
    // An open story re-colours with the palette too.
    Restyle::follow(content, [content]() {
        // Colours are chosen by object name, so the caption's name here must match the one given
        // above, or it would turn from muted to full ink at the next palette change.
        for (QLabel *label : content->findChildren<QLabel *>())
            Ink::set(label, label->objectName() == QLatin1String("storyDialogCaption") ? ClmColors::mutedInk() : ClmColors::fg);
    });
    ModalDialog::Options options;
    options.background = ClmColors::elevated;
    options.titleColor = ClmColors::fg;
    options.contentWidth = 280;
    QList<ModalDialog::Action> actions{ModalDialog::Action(QStringLiteral("Close"), QStringLiteral("close"), false, {}, ClmColors::fg)};
    ModalDialog::open(this, content, options, actions);
}
