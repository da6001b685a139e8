/*
 * Turns one track into sheet music: the chosen options are posted to the backend as JSON, and the
 * reply supplies the preview, the value chips and the download links. generate() clears the last
 * outcome, run() stores a result or an error, and redraw() rebuilds the visible parts from m_busy,
 * m_result and m_error. post() turns HTTP errors and malformed replies into exceptions, which
 * run() catches and shows as text. Colours are handled apart from this, by restyle() and the
 * widgets' own paint events, so a palette change needs no new request.
 */
#include "ui/assistant/staff_export_screen.h"

#include "domain/api/api_client.h"
#include "domain/api/api_exception.h"
#include "domain/desktop/external_links.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/icons.h"
#include "ui/kit/ink.h"
#include "ui/kit/network_image.h"
#include "ui/kit/painting.h"
#include "ui/kit/restyle.h"
#include "ui/kit/scoped_state.h"
#include "ui/kit/surface_panel.h"
#include "ui/profile/desktop_playback_parts.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/picker.h"
#include "ui/widgets/progress_ring.h"
#include "ui/widgets/scrolling_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

namespace {
constexpr int kColumnWidth = 720;
constexpr int kCoverSide = 64;
constexpr int kLoadingHeight = 200;
constexpr int kUnavailableHeight = 120;
// Upper limit for the preview's height. The image is fitted inside its box, so a tall score gets
// smaller instead of being cut off.
constexpr int kMaxPreviewHeight = 900;
// The tempo range taken from the field, both ends included; requestBody() leaves out anything
// beyond it.
constexpr double kMinBpm = 30;
constexpr double kMaxBpm = 300;

const QColor kDanger = QColor::fromRgba(0xFFE5484D);
// The first entry doubles as the value generate() sends when the picker has no current text.
const QStringList kTimeSignatures{QStringLiteral("4/4"), QStringLiteral("3/4"), QStringLiteral("6/8"),
                                  QStringLiteral("2/4")};
const QString kDot = QStringLiteral(" \u00B7 ");

QFont bodyFont(qreal size, QFont::Weight weight = QFont::Normal) { return Fonts::font(Fonts::text(), size, weight); }

bool present(const JsonValue &value) { return !Json::isAbsent(value); }

QString chip(const QString &label, const JsonValue &value)
{
    // A label "Key" with the value G gives "Key · G". Absent values are turned into null first, so
    // they all end up with the same text.
    return label + kDot + Json::textForm(present(value) ? value : JsonValue(nullptr));
}

// One analysis value in a small rounded box; the text is painted as given.
class ScoreChip : public QWidget {
public:
    ScoreChip(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
    {
        setObjectName(QStringLiteral("scoreChip"));
        // The text is painted rather than held in a label, so this name is what assistive tools
        // and shownChips() can read.
        setAccessibleName(text);
    }
    QSize sizeHint() const override
    {
        // Has to be the font paintEvent() uses, or the text would not fit its box. A text 60 wide
        // makes a chip of 84 by 30.
        const QFontMetrics metrics(bodyFont(13, QFont::Medium));
        return QSize(metrics.horizontalAdvance(m_text) + 24, 30);
    }
    // Equal to the size hint, so a layout has no leave to squeeze a chip and cut its text.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards on each side, so that the border, one pixel wide, falls on whole
        // pixels and is not clipped at the edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(ClmColors::border, 1));
        p.setBrush(ClmColors::elevated);
        p.drawRoundedRect(box, 15, 15);
        p.setFont(bodyFont(13, QFont::Medium));
        p.setPen(ClmColors::legible(ClmColors::fg, ClmColors::elevated));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_text);
    }

private:
    QString m_text;
};

// A word-wrapping row of chips, emptied and filled again per result.
void fillChips(QWidget *holder, const QStringList &texts)
{
    // The cast is unchecked: it holds for the two holders that buildColumn() gives a FlowLayout,
    // and another holder would need one too.
    auto *flow = static_cast<FlowLayout *>(holder->layout());
    // takeAt() hands over the layout item alone. The chip remains a child of the holder until it
    // is deleted too, so both deletions are needed.
    while (QLayoutItem *item = flow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString &text : texts)
        flow->addWidget(new ScoreChip(text, holder));
    // Without texts the holder is hidden, so an empty row takes no space or spacing in the card.
    holder->setVisible(!texts.isEmpty());
    holder->updateGeometry();
}

// A rounded card with a hairline border, in the palette's card colour as it
// is now, or in a fixed tint.
class Card : public SurfacePanel {
public:
    // This form reads the palette's card colour at each paint, so it follows a palette change; the
    // colour given to the base class is not the one drawn.
    Card(QWidget *parent, qreal radius, const QColor &border = QColor())
        : SurfacePanel(parent, ClmColors::card, radius), m_border(border), m_live(true)
    {
    }
    // This form keeps its tint whatever the palette does. The argument after the parent tells the
    // two apart: a colour here, the radius above.
    Card(QWidget *parent, const QColor &tint, qreal radius, const QColor &border)
        : SurfacePanel(parent, tint, radius), m_border(border), m_live(false)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // An invalid border colour stands for the palette's border. Qt::transparent is a valid
        // colour, so passing it gives a card without a visible border.
        p.setPen(QPen(m_border.isValid() ? m_border : ClmColors::border, 1));
        p.setBrush(m_live ? ClmColors::card : background());
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius(), radius());
    }

private:
    QColor m_border;
    bool m_live;
};

// A box with a line of text in its middle: "Preview unavailable".
class UnavailableBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ClmColors::elevated);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        p.setFont(bodyFont(14));
        p.setPen(ClmColors::legible(ClmColors::muted, ClmColors::elevated));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Preview unavailable"));
    }
};
} // namespace

// The score's preview image, fitted inside on white: a spinner 200 high
// while it loads, a box 120 high when it cannot be had.
class ScorePreview : public QWidget {
public:
    explicit ScorePreview(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("scorePreview"));
        m_image = new NetworkImage(this);
        m_image->setObjectName(QStringLiteral("scorePreviewImage"));
        m_image->setContain(true);
        m_image->setPlaceholderColor(Qt::transparent);
        auto *waiting = new QWidget();
        auto *centre = new QVBoxLayout(waiting);
        centre->addWidget(new ProgressRing(waiting), 0, Qt::AlignCenter);
        m_image->setPlaceholder(waiting);
        auto *unavailable = new UnavailableBox();
        unavailable->setObjectName(QStringLiteral("previewUnavailable"));
        m_image->setFallback(unavailable);
        // The height depends on the image's state, so each change of state measures again.
        connect(m_image, &NetworkImage::stateChanged, this, [this]() { fitHeight(); });
        fitHeight();
    }

    void setUrl(const QString &url)
    {
        m_image->setUrl(url);
        fitHeight();
    }
    NetworkImage *image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The white ground belongs under a loaded score only; in the other states the spinner or
        // the grey box stands here without it.
        if (m_image->state() != NetworkImage::State::Loaded)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        fitHeight();
    }

private:
    void fitHeight()
    {
        // An image without pixels has no proportions to scale by, so it is given the same height
        // as an unavailable one.
        const bool loaded = m_image->state() == NetworkImage::State::Loaded && !m_image->image().isNull();
        int height = m_image->state() == NetworkImage::State::Loading ? kLoadingHeight : kUnavailableHeight;
        if (loaded) {
            const QSize size = m_image->image().size();
            // Takes off the margin of 8 on both sides. The lower limit of 1 covers the time before
            // the widget has a real width.
            const int inner = qMax(1, width() - 16);
            // Keeps the image's proportions. At a width of 656 the inner width is 640, so an image
            // of 1000 by 1400 needs 896 plus 16 for the margins, 912, which is cut to 900.
            height = qBound(40, int(inner * double(size.height()) / qMax(1, size.width())) + 16, kMaxPreviewHeight);
        }
        // A new fixed height causes another resizeEvent(), which leads back here. Setting it only
        // when it differs brings that circle to an end.
        if (maximumHeight() != height || minimumHeight() != height)
            setFixedHeight(height);
        // A loaded score sits 8 in from each edge, which leaves a white rim; the spinner and the
        // unavailable box fill the whole widget.
        m_image->setGeometry(loaded ? rect().adjusted(8, 8, -8, -8) : rect());
        update();
    }

    NetworkImage *m_image;
};

StaffExportScreen::StaffExportScreen(Track track, QWidget *parent) : QWidget(parent), m_track(std::move(track))
{
    setObjectName(QStringLiteral("StaffExportScreen"));
    setFocusPolicy(Qt::ClickFocus);
    m_api = scopedState<ApiClient>("The score export's API client");

    const ScrollingPage frame = ScrollingPage::make(this, QStringLiteral("AI Staff Export"));
    m_title = frame.title;
    // Creates the widgets that the connections, the tab order and the first redraw() below use, so
    // it has to run before them.
    QWidget *column = buildColumn(frame.content);
    frame.setColumn(column, kColumnWidth, QMargins(20, 8, 20, 40));

    connect(m_generate, &QAbstractButton::clicked, this, &StaffExportScreen::generate);
    // Only the name of the result's field is bound here. openLink() looks the address up at the
    // click, so these connections serve each later result as well.
    connect(m_pdf, &QAbstractButton::clicked, this, [this]() { openLink("pdf_url"); });
    connect(m_musicXml, &QAbstractButton::clicked, this, [this]() { openLink("musicxml_url"); });
    connect(m_lilyPond, &QAbstractButton::clicked, this, [this]() { openLink("ly_url"); });
    // Enter in either field generates, as the button does.
    connect(m_bpm, &FormField::returnPressed, this, &StaffExportScreen::generate);
    connect(m_key, &FormField::returnPressed, this, &StaffExportScreen::generate);

    // Each call links one pair, and the next call starts from the widget just placed, so the order
    // of these lines is the order of the Tab key.
    QWidget::setTabOrder(frame.back, m_bass);
    QWidget::setTabOrder(m_bass, m_time);
    QWidget::setTabOrder(m_time, m_bpm->edit());
    QWidget::setTabOrder(m_bpm->edit(), m_key->edit());
    QWidget::setTabOrder(m_key->edit(), m_generate);
    QWidget::setTabOrder(m_generate, m_pdf);
    QWidget::setTabOrder(m_pdf, m_musicXml);
    QWidget::setTabOrder(m_musicXml, m_lilyPond);

    const QString base = m_api ? m_api->base() : QString();
    // An empty cover address is caught here because absoluteUrl() would turn it into the bare base
    // address, which is no image.
    m_cover->setUrl(m_track.coverUrl && !m_track.coverUrl->isEmpty() ? absoluteUrl(base, JsonValue(*m_track.coverUrl))
                                                                     : QString());

    Restyle::follow(this, [this]() { restyle(); });
    // buildColumn() gives its labels fonts but no ink; this first pass colours them.
    restyle();
    // With neither a result nor an error yet, this hides the error card and the result box.
    redraw();
}

StaffExportScreen::~StaffExportScreen() = default;

// Builds the column once, including the parts for errors and results. Later changes show, hide or
// refill these widgets and do not create them again, the chips excepted.
QWidget *StaffExportScreen::buildColumn(QWidget *parent)
{
    auto *column = new QWidget(parent);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);

    // The track: cover, title, artist.
    auto *header = new QHBoxLayout();
    header->setSpacing(14);
    m_cover = new NetworkImage(column);
    m_cover->setObjectName(QStringLiteral("staffCover"));
    m_cover->setFixedSize(kCoverSide, kCoverSide);
    m_cover->setRadius(10);
    // Limits the decoded picture to 192 on its longer side, three times the shown size, so a large
    // cover does not take its full memory while dense displays still get enough pixels.
    m_cover->setDecodeMaxSide(kCoverSide * 3);
    m_cover->setFallback(new Card(nullptr, 10, Qt::transparent));
    header->addWidget(m_cover, 0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout();
    names->setSpacing(2);
    m_trackTitle = Ink::label(m_track.title, column, bodyFont(17, QFont::Bold), true);
    m_trackTitle->setObjectName(QStringLiteral("staffTrackTitle"));
    m_artist = Ink::label(m_track.artistName, column, bodyFont(14), true);
    m_artist->setObjectName(QStringLiteral("staffArtist"));
    names->addStretch(1);
    names->addWidget(m_trackTitle);
    names->addWidget(m_artist);
    names->addStretch(1);
    header->addLayout(names, 1);
    v->addLayout(header);

    m_intro = Ink::label(QStringLiteral("AI transcribes the audio to MusicXML, then LilyPond engraves a professional "
                                        "five-line staff PDF \u2014 clefs, key, time, instrument names and readable "
                                        "spacing."),
                         column, bodyFont(14), true);
    m_intro->setObjectName(QStringLiteral("staffIntro"));
    v->addWidget(m_intro);

    // The options.
    m_options = new Card(column, 16);
    m_options->setObjectName(QStringLiteral("staffOptions"));
    auto *form = new QVBoxLayout(m_options);
    form->setContentsMargins(16, 14, 16, 14);
    form->setSpacing(12);
    m_optionsHeading = Ink::label(QStringLiteral("Export options"), m_options, Fonts::display(18), false);
    form->addWidget(m_optionsHeading);

    auto *bassRow = new QHBoxLayout();
    auto *bassTexts = new QVBoxLayout();
    bassTexts->setSpacing(2);
    m_bassLabel = Ink::label(QStringLiteral("Include bass line"), m_options, bodyFont(15, QFont::Medium), false);
    m_bassNote = Ink::label(QStringLiteral("Add a bass-clef staff"), m_options, bodyFont(13), false);
    bassTexts->addWidget(m_bassLabel);
    bassTexts->addWidget(m_bassNote);
    bassRow->addLayout(bassTexts, 1);
    m_bass = new ToggleSwitch(m_options);
    m_bass->setObjectName(QStringLiteral("includeBass"));
    m_bass->setAccessibleName(QStringLiteral("Include bass line"));
    // The bass staff is part of the request unless the user switches it off.
    m_bass->setChecked(true);
    m_bassLabel->setBuddy(m_bass);
    bassRow->addWidget(m_bass, 0, Qt::AlignVCenter);
    form->addLayout(bassRow);

    auto *timeRow = new QHBoxLayout();
    m_timeLabel = Ink::label(QStringLiteral("Time signature"), m_options, bodyFont(15, QFont::Medium), false);
    timeRow->addWidget(m_timeLabel, 1);
    m_time = new Picker(m_options);
    m_time->setObjectName(QStringLiteral("timeSignature"));
    m_time->setAccessibleName(QStringLiteral("Time signature"));
    m_time->addItems(kTimeSignatures);
    m_time->setMinimumWidth(110);
    m_timeLabel->setBuddy(m_time);
    timeRow->addWidget(m_time);
    form->addLayout(timeRow);

    auto *fields = new QHBoxLayout();
    fields->setSpacing(12);
    m_bpm = new FormField(m_options);
    m_bpm->edit()->setObjectName(QStringLiteral("bpmField"));
    m_bpm->setLabel(QStringLiteral("BPM (auto if empty)"));
    m_bpm->setIcon(Icons::Speed);
    // This is a hint to on-screen keyboards and does not stop other characters from being typed,
    // so requestBody() still has to check the text.
    m_bpm->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_key = new FormField(m_options);
    m_key->edit()->setObjectName(QStringLiteral("keyField"));
    m_key->setLabel(QStringLiteral("Key (auto if empty)"));
    m_key->setIcon(Icons::MusicNote);
    m_key->edit()->setPlaceholderText(QStringLiteral("C, G, Am\u2026"));
    fields->addWidget(m_bpm, 1);
    fields->addWidget(m_key, 1);
    form->addLayout(fields);
    v->addWidget(m_options);

    m_generate = new BusyButton(BusyButton::Kind::Filled, column);
    m_generate->setObjectName(QStringLiteral("generateScore"));
    m_generate->setText(QStringLiteral("Generate staff score"));
    m_generate->setLeadingIcon(Icons::AutoAwesome);
    m_generate->setBusyText(QStringLiteral("Analysing & rendering\u2026"));
    m_generate->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    v->addWidget(m_generate);

    // The error card.
    m_errorCard = new Card(column, QColor(0xE5, 0x48, 0x4D, 0x26), 12, QColor(0xE5, 0x48, 0x4D, 0x80));
    m_errorCard->setObjectName(QStringLiteral("staffError"));
    auto *errorRow = new QHBoxLayout(m_errorCard);
    errorRow->setContentsMargins(14, 12, 14, 12);
    errorRow->setSpacing(10);
    m_errorIcon = Ink::label(Icons::glyph(Icons::ErrorOutline), m_errorCard, Icons::font(22), false);
    errorRow->addWidget(m_errorIcon, 0, Qt::AlignTop);
    m_errorText = Ink::label(QString(), m_errorCard, bodyFont(14), true);
    m_errorText->setObjectName(QStringLiteral("staffErrorText"));
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorRow->addWidget(m_errorText, 1);
    v->addWidget(m_errorCard);

    // The result.
    m_resultBox = new QWidget(column);
    m_resultBox->setObjectName(QStringLiteral("staffResult"));
    auto *result = new QVBoxLayout(m_resultBox);
    result->setContentsMargins(0, 0, 0, 0);
    result->setSpacing(12);
    m_previewCard = new Card(m_resultBox, 16);
    m_previewCard->setObjectName(QStringLiteral("scorePreviewCard"));
    auto *card = new QVBoxLayout(m_previewCard);
    card->setContentsMargins(16, 14, 16, 16);
    card->setSpacing(10);
    m_previewHeading = Ink::label(QStringLiteral("Score preview"), m_previewCard, Fonts::display(18), false);
    card->addWidget(m_previewHeading);
    m_chips = new QWidget(m_previewCard);
    m_chips->setObjectName(QStringLiteral("analysisChips"));
    // The layout attaches itself to the widget it is given, which is how fillChips() finds it
    // again through layout(). The same goes for the instrument row.
    new FlowLayout(m_chips, 8);
    card->addWidget(m_chips);
    m_instruments = new QWidget(m_previewCard);
    m_instruments->setObjectName(QStringLiteral("instrumentChips"));
    new FlowLayout(m_instruments, 8);
    card->addWidget(m_instruments);
    m_preview = new ScorePreview(m_previewCard);
    card->addWidget(m_preview);
    result->addWidget(m_previewCard);

    auto *downloads = new QHBoxLayout();
    downloads->setSpacing(12);
    m_pdf = new BusyButton(BusyButton::Kind::Filled, m_resultBox);
    m_pdf->setObjectName(QStringLiteral("downloadPdf"));
    m_pdf->setText(QStringLiteral("Download PDF"));
    m_pdf->setLeadingIcon(Icons::Download);
    m_pdf->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_musicXml = new BusyButton(BusyButton::Kind::Outlined, m_resultBox);
    m_musicXml->setObjectName(QStringLiteral("downloadMusicXml"));
    m_musicXml->setText(QStringLiteral("MusicXML"));
    m_musicXml->setLeadingIcon(Icons::Code);
    m_musicXml->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    downloads->addWidget(m_pdf, 1);
    downloads->addWidget(m_musicXml, 1);
    result->addLayout(downloads);
    m_lilyPond = new BusyButton(BusyButton::Kind::Outlined, m_resultBox);
    m_lilyPond->setObjectName(QStringLiteral("downloadLilyPond"));
    m_lilyPond->setText(QStringLiteral("Download LilyPond source"));
    m_lilyPond->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    result->addWidget(m_lilyPond);
    m_link = Ink::label(QString(), m_resultBox, bodyFont(12), true);
    m_link->setObjectName(QStringLiteral("songLink"));
    m_link->setAlignment(Qt::AlignCenter);
    m_link->setTextInteractionFlags(Qt::TextSelectableByMouse);
    result->addWidget(m_link);
    v->addWidget(m_resultBox);
    // Takes up the spare height, so the parts above are not stretched when the error card and the
    // result are hidden.
    v->addStretch(1);
    return column;
}

// Builds the request from the raw field texts. Tempo and key are optional: a value that is blank
// or cannot be used leaves its key out of the body altogether.
JsonMap StaffExportScreen::requestBody(bool includeBass, const QString &timeSignature, const QString &bpmText,
                                       const QString &keyText)
{
    JsonMap body;
    body.insert(QStringLiteral("include_bass"), includeBass);
    body.insert(QStringLiteral("time_signature"), timeSignature);
    bool ok = false;
    const double bpm = bpmText.trimmed().toDouble(&ok);
    // Both 30 and 300 pass, while 29.9 and 301 do not. A typed "nan" is parsed as a number but
    // fails both comparisons, so it stays out as well.
    if (ok && bpm >= kMinBpm && bpm <= kMaxBpm)
        body.insert(QStringLiteral("bpm"), bpm);
    const QString key = keyText.trimmed();
    if (!key.isEmpty())
        body.insert(QStringLiteral("key"), key);
    return body;
}

// Looks for the most telling text in an error reply: first the JSON field "detail", then the body
// itself if it is short, and last a sentence with the status.
QString StaffExportScreen::serverMessage(int status, const QString &body)
{
    const std::optional<JsonValue> parsed = Json::parse(body.toUtf8());
    if (parsed && parsed->isMap()) {
        const JsonValue detail = parsed->toMap().value(QStringLiteral("detail"));
        // A detail that is blank or not a string, such as a list of field errors, falls through to
        // the body text below.
        if (detail.isString() && !detail.toString().trimmed().isEmpty())
            return detail.toString().trimmed();
    }
    const QString trimmed = body.trimmed();
    // The length is that of the body before trimming. A long one, such as an HTML error page, is
    // passed over, and so is an empty one: status 502 then gives "Request failed (502)".
    if (!trimmed.isEmpty() && body.size() < kShortBodyChars)
        return trimmed;
    return QStringLiteral("Request failed (%1)").arg(status);
}

QString StaffExportScreen::absoluteUrl(const QString &base, const JsonValue &value)
{
    // An absent value gives an empty string and not the base address, so callers can tell that
    // there is nothing to load.
    if (Json::isAbsent(value))
        return QString();
    const QString text = value.isString() ? value.toString() : Json::textForm(value);
    if (text.startsWith(QLatin1String("http")))
        return text;
    // The two are joined as they stand, with no slash added: "/scores/7.pdf" is simply put after
    // the base.
    return base + text;
}

QStringList StaffExportScreen::analysisChips(const JsonMap &result)
{
    const auto at = [&result](const char *key) { return result.value(QLatin1String(key)); };
    // These four chips appear for each result, even when their value is missing. Those for bass
    // notes and bars depend on the value.
    QStringList chips{
        chip(QStringLiteral("BPM"), at("bpm")),
        chip(QStringLiteral("Key"), at("key")),
        chip(QStringLiteral("Time"), at("time_signature")),
        chip(QStringLiteral("Melody notes"), at("melody_count")),
    };
    const JsonValue bass = at("bass_count");
    // A count of zero, or one that is not a number, gets no chip, so a score without a bass staff
    // does not mention it.
    if (Json::isNumber(bass) && bass.toDouble() > 0)
        chips.append(chip(QStringLiteral("Bass notes"), bass));
    const JsonValue bars = at("measure_count");
    if (present(bars))
        chips.append(chip(QStringLiteral("Bars"), bars));
    const JsonValue engine = at("engine");
    QString engraver = QStringLiteral("preview");
    // The backend's "lilypond" is shown in its proper spelling, another value as it comes, and
    // without any value the word "preview" stays.
    if (engine.isString() && engine.toString() == QLatin1String("lilypond"))
        engraver = QStringLiteral("LilyPond");
    else if (present(engine))
        engraver = Json::textForm(engine);
    chips.append(QStringLiteral("Engraver") + kDot + engraver);
    return chips;
}

QStringList StaffExportScreen::instrumentChips(const JsonMap &result)
{
    QStringList chips;
    const JsonValue list = result.value(QStringLiteral("instruments"));
    if (!list.isArray())
        return chips;
    for (const JsonValue &entry : list.toArray()) {
        // Entries that are not objects are skipped. An object without a name still gets a chip,
        // with the text that chip() gives an absent value.
        if (entry.isMap())
            chips.append(chip(QStringLiteral("Instrument"), entry.toMap().value(QStringLiteral("name"))));
    }
    return chips;
}

QStringList StaffExportScreen::shownChips() const
{
    QStringList out;
    // Asks whether the box would be visible if the page were, so the answer is also right while
    // the page itself is not on screen.
    if (!m_resultBox->isVisibleTo(this))
        return out;
    for (QWidget *holder : {m_chips, m_instruments}) {
        // Each chip carries its text as its accessible name.
        for (const QWidget *c : holder->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            out.append(c->accessibleName());
    }
    return out;
}

QString StaffExportScreen::shownError() const { return m_errorCard->isVisibleTo(this) ? m_errorText->text() : QString(); }

void StaffExportScreen::generate()
{
    // The guard is needed although the button is disabled during a run: the two text fields stay
    // enabled, and Enter in them leads here too.
    if (m_busy)
        return;
    m_busy = true;
    // Both outcomes are dropped before redraw(), so the previous score or error disappears as soon
    // as the new run starts.
    m_error.reset();
    m_result.reset();
    redraw();
    const QString time = m_time->currentText().isEmpty() ? kTimeSignatures.first() : m_time->currentText();
    const JsonMap body = requestBody(m_bass->isChecked(), time, m_bpm->text(), m_key->text());
    // The options are turned into bytes and the track's id is copied here, so changes to the form
    // during the wait do not affect the request.
    fireAndForget(run(QPointer<StaffExportScreen>(this), m_api, Json::write(JsonValue(body)), m_track.id));
}

// Waits for the reply and stores the outcome on the page. It is static and holds the page weakly,
// so closing the page during a request leaves no dangling pointer.
QCoro::Task<> StaffExportScreen::run(QPointer<StaffExportScreen> self, QPointer<ApiClient> api, QByteArray body,
                                     qint64 trackId)
{
    try {
        // What post() throws comes out at the co_await below, so one handler covers failed
        // requests, HTTP errors and malformed replies.
        QCoro::Task<JsonValue> sending = post(api, std::move(body), trackId);
        const JsonValue reply = co_await std::move(sending);
        // Closing the page clears the QPointer. The finished score then has nowhere to be shown,
        // and a log entry is all that remains.
        if (!self) {
            logSetAside(lcUi, "a score export for a page that has closed");
            co_return;
        }
        // toMap() can be called without a check, because post() lets nothing but a JSON object
        // through.
        const JsonValue result = reply.toMap().value(QStringLiteral("result"));
        if (result.isMap())
            self->m_result = result.toMap();
    } catch (...) {
        if (self)
            self->m_error = formatApiError(std::current_exception());
        else
            logSetAside(lcUi, "a failed score export for a page that has closed");
    }
    if (!self)
        co_return;
    // Success and failure meet here, so the button is given back after an error as well.
    self->m_busy = false;
    self->redraw();
}

// Sends the request and checks the reply without touching the page. It returns a JSON object or
// throws, and has no other outcome.
QCoro::Task<JsonValue> StaffExportScreen::post(QPointer<ApiClient> api, QByteArray body, qint64 trackId)
{
    if (!api)
        throw StateError(QStringLiteral("No backend client"));
    QCoro::Task<ApiClient::RawReply> sending =
        api->sendOnce("POST", QStringLiteral("/api/staff/tracks/") + QString::number(trackId), body, kRequestTimeoutMs);
    const ApiClient::RawReply raw = co_await std::move(sending);
    // The error body is decoded by its content type before serverMessage() looks at it, as it may
    // be plain text instead of JSON.
    if (raw.status >= 400)
        throw ApiException(serverMessage(raw.status, ApiClient::decodeText(raw.body, raw.contentType)), raw.status);
    const std::optional<JsonValue> parsed = Json::parse(raw.body);
    if (!parsed || !parsed->isMap())
        throw FormatError(QStringLiteral("The server's reply is not a JSON object"));
    co_return *parsed;
}

// Opens one of the result's files in the outside browser. `key` names the field of the result that
// holds its address.
void StaffExportScreen::openLink(const char *key)
{
    if (!m_result || !m_api)
        return;
    const JsonValue value = m_result->value(QLatin1String(key));
    // redraw() already disables or hides a button whose link is absent; this return keeps an empty
    // address from being opened in any case.
    if (!present(value))
        return;
    // A value that names a scheme of its own (javascript:, file:, data:…) is
    // not a file of the backend: it is neither opened nor joined to the base.
    const QString text = value.isString() ? value.toString() : Json::textForm(value);
    // "/scores/7.pdf" has no scheme, so it passes and is joined to the base. Text that begins with
    // http skips the scheme test and is opened as it is.
    if (!text.startsWith(QLatin1String("http")) && !QUrl(text).scheme().isEmpty()) {
        logSetAside(lcUi, "a score link that is not a web link");
        return;
    }
    fireAndForget(openExternalUrl(absoluteUrl(m_api->base(), value)));
}

void StaffExportScreen::redraw()
{
    const QString base = m_api ? m_api->base() : QString();

    m_generate->setBusy(m_busy);
    m_generate->setEnabled(!m_busy);

    m_errorCard->setVisible(m_error.has_value());
    m_errorText->setText(m_error.value_or(QString()));

    m_resultBox->setVisible(m_result.has_value());
    // Without a result an empty map takes its place, so the tests for links below come out false
    // and need no check of m_result.
    const JsonMap result = m_result.value_or(JsonMap());
    // Here m_result does have to be tested: analysisChips() makes five chips even from an empty
    // map.
    fillChips(m_chips, m_result ? analysisChips(result) : QStringList());
    fillChips(m_instruments, m_result ? instrumentChips(result) : QStringList());
    const JsonValue preview = result.value(QStringLiteral("preview_url"));
    m_preview->setVisible(m_result && present(preview));
    // An empty address replaces the previous one, so the last score's image is not kept for a run
    // that has no preview.
    m_preview->setUrl(m_result && present(preview) ? absoluteUrl(base, preview) : QString());
    m_pdf->setEnabled(present(result.value(QStringLiteral("pdf_url"))));
    m_musicXml->setEnabled(present(result.value(QStringLiteral("musicxml_url"))));
    // The PDF and MusicXML buttons keep their place and are merely disabled without a link,
    // whereas this one disappears.
    m_lilyPond->setVisible(present(result.value(QStringLiteral("ly_url"))));
    const JsonValue link = result.value(QStringLiteral("link"));
    m_link->setVisible(present(link));
    m_link->setText(present(link) ? QStringLiteral("Song link: ") + Json::textForm(link) : QString());
}

void StaffExportScreen::restyle()
{
    Ink::set(m_title, ClmColors::fg);
    Ink::set(m_trackTitle, ClmColors::fg);
    Ink::set(m_artist, ClmColors::mutedInk());
    Ink::set(m_intro, ClmColors::mutedInk());
    // Labels that lie on a card have their colour judged against the card, not the page, so they
    // stay readable where the two differ.
    Ink::set(m_optionsHeading, ClmColors::legible(ClmColors::fg, ClmColors::card));
    Ink::set(m_bassLabel, ClmColors::legible(ClmColors::fg, ClmColors::card));
    Ink::set(m_bassNote, ClmColors::legible(ClmColors::muted, ClmColors::card));
    Ink::set(m_timeLabel, ClmColors::legible(ClmColors::fg, ClmColors::card));
    Ink::set(m_previewHeading, ClmColors::legible(ClmColors::fg, ClmColors::card));
    Ink::set(m_errorIcon, ClmColors::onSurfaces(kDanger));
    Ink::set(m_errorText, ClmColors::onSurfaces(kDanger));
    Ink::set(m_link, ClmColors::mutedInk());
    // The cover stores its placeholder colour instead of reading the palette as it paints, so it
    // has to be given the new one.
    m_cover->setPlaceholderColor(ClmColors::border);
    m_cover->update();
    // The chips read the palette inside paintEvent(), so a repaint is enough to bring them up to
    // date.
    for (QWidget *chipHolder : {m_chips, m_instruments}) {
        for (QWidget *c : chipHolder->findChildren<QWidget *>())
            c->update();
    }
    m_preview->update();
}
