#pragma once
#include "domain/models/track.h"
#include "platform/json.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class ApiClient;
class BusyButton;
class FormField;
class NetworkImage;
class Picker;
class QLabel;
class QVBoxLayout;
class ScorePreview;
class SurfacePanel;
class ToggleSwitch;

// Sheet music for one track: the export options, one long request, then the
// analysis, a preview of the score and links to its files.
class StaffExportScreen : public QWidget {
    Q_OBJECT
public:
    // Transcribing and engraving take long: one request waits this long, and
    // is never sent again.
    static constexpr qint64 kRequestTimeoutMs = 150000;
    // A failed reply's plain body is shown when it is shorter than this.
    static constexpr int kShortBodyChars = 240;

    explicit StaffExportScreen(Track track, QWidget *parent = nullptr);
    ~StaffExportScreen() override;

    // The JSON body for the options as entered: `bpm` only for a number from
    // 30 to 300 (sent as a real), `key` only when not blank.
    static JsonMap requestBody(bool includeBass, const QString &timeSignature, const QString &bpmText,
                               const QString &keyText);
    // The text of a reply with status 400 or more.
    static QString serverMessage(int status, const QString &body);
    // A link of the result made absolute against `base`; no value gives "".
    static QString absoluteUrl(const QString &base, const JsonValue &value);
    // The analysis chips in their order, and one chip per instrument.
    static QStringList analysisChips(const JsonMap &result);
    static QStringList instrumentChips(const JsonMap &result);

    const Track &track() const { return m_track; }
    bool busy() const { return m_busy; }
    const std::optional<JsonMap> &result() const { return m_result; }
    const std::optional<QString> &error() const { return m_error; }
    // What the result and the error card show now.
    QStringList shownChips() const;
    QString shownError() const;

    ToggleSwitch *bassSwitch() const { return m_bass; }
    Picker *timeSignaturePicker() const { return m_time; }
    FormField *bpmField() const { return m_bpm; }
    FormField *keyField() const { return m_key; }
    BusyButton *generateButton() const { return m_generate; }
    BusyButton *pdfButton() const { return m_pdf; }
    BusyButton *musicXmlButton() const { return m_musicXml; }
    BusyButton *lilyPondButton() const { return m_lilyPond; }

public Q_SLOTS:
    // Sends the request for the options as they are now.
    void generate();

private:
    static QCoro::Task<> run(QPointer<StaffExportScreen> self, QPointer<ApiClient> api, QByteArray body, qint64 trackId);
    static QCoro::Task<JsonValue> post(QPointer<ApiClient> api, QByteArray body, qint64 trackId);
    QWidget *buildColumn(QWidget *parent);
    void openLink(const char *key);
    void redraw();
    void restyle();

    Track m_track;
    QPointer<ApiClient> m_api;
    bool m_busy = false;
    std::optional<JsonMap> m_result;
    std::optional<QString> m_error;

    QLabel *m_title = nullptr;
    NetworkImage *m_cover = nullptr;
    QLabel *m_trackTitle = nullptr;
    QLabel *m_artist = nullptr;
    QLabel *m_intro = nullptr;
    SurfacePanel *m_options = nullptr;
    QLabel *m_optionsHeading = nullptr;
    QLabel *m_bassLabel = nullptr;
    QLabel *m_bassNote = nullptr;
    ToggleSwitch *m_bass = nullptr;
    QLabel *m_timeLabel = nullptr;
    Picker *m_time = nullptr;
    FormField *m_bpm = nullptr;
    FormField *m_key = nullptr;
    BusyButton *m_generate = nullptr;
    SurfacePanel *m_errorCard = nullptr;
    QLabel *m_errorIcon = nullptr;
    QLabel *m_errorText = nullptr;
    QWidget *m_resultBox = nullptr;
    SurfacePanel *m_previewCard = nullptr;
    QLabel *m_previewHeading = nullptr;
    QWidget *m_chips = nullptr;
    QWidget *m_instruments = nullptr;
    ScorePreview *m_preview = nullptr;
    BusyButton *m_pdf = nullptr;
    BusyButton *m_musicXml = nullptr;
    BusyButton *m_lilyPond = nullptr;
    QLabel *m_link = nullptr;
};
