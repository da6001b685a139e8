#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class ApiClient;
class BusyButton;
class ClmButton;
class FormField;
class LocaleState;
class NetworkImage;
class PlainLabel;
class PlayerState;
class QCheckBox;
class QLabel;

// Cover art from a prompt, the user's own voice from one audio file, and the
// playing track sung in that voice.
class AiCoverScreen : public QWidget {
    Q_OBJECT
public:
    explicit AiCoverScreen(QWidget *parent = nullptr);
    ~AiCoverScreen() override;

    bool busy() const { return m_busy; }
    bool enrolled() const { return m_enrolled; }
    // The one status line: results, hints and errors; none until an action sets it.
    const std::optional<QString> &message() const { return m_message; }
    // Absolute URL of the last generated artwork; empty when there is none.
    const QString &artUrl() const { return m_artUrl; }

    // The three actions, as their buttons run them.
    void generateArt();
    void enrollVoice();
    void sing();

private:
    QWidget *buildColumn(QWidget *parent);
    void relabel();
    void restyle();
    void sync();
    void setBusy(bool busy);
    QString t(const char *key) const;
    // The prompt without surrounding white space; none when that is empty.
    std::optional<QString> promptText() const;

    static QCoro::Task<> loadVoiceStatus(QPointer<AiCoverScreen> self);
    static QCoro::Task<> runArt(QPointer<AiCoverScreen> self, QPointer<ApiClient> api, std::optional<qint64> trackId,
                                std::optional<QString> prompt);
    static QCoro::Task<> runEnrol(QPointer<AiCoverScreen> self, QPointer<ApiClient> api);
    static QCoro::Task<> runSing(QPointer<AiCoverScreen> self, QPointer<ApiClient> api, qint64 trackId,
                                 std::optional<QString> prompt);

    ApiClient *m_api = nullptr;
    PlayerState *m_player = nullptr;
    LocaleState *m_locale = nullptr;

    bool m_busy = false;
    bool m_enrolled = false;
    std::optional<QString> m_message;
    QString m_artUrl;

    ClmButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_lede = nullptr;
    QList<QLabel *> m_bullets;
    QLabel *m_artHeading = nullptr;
    FormField *m_prompt = nullptr;
    BusyButton *m_gen = nullptr;
    NetworkImage *m_art = nullptr;
    QLabel *m_voiceHeading = nullptr;
    QLabel *m_voiceLine = nullptr;
    BusyButton *m_pickVoice = nullptr;
    QLabel *m_coverHeading = nullptr;
    PlainLabel *m_trackLine = nullptr;
    QCheckBox *m_confirm = nullptr;
    BusyButton *m_go = nullptr;
    PlainLabel *m_messageLabel = nullptr;
};
