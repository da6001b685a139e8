#pragma once
// Collects the log lines of one category while it lives, so a test can check
// what was said and at which level; lines of other categories go on to the
// handler that was there before.
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <utility>

class LogCapture {
public:
    explicit LogCapture(const char *category) : m_category(category)
    {
        m_outer = s_current;
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = m_outer;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // The texts logged at `type` so far, in order.
    QStringList texts(QtMsgType type) const
    {
        QMutexLocker lock(&m_mutex);
        QStringList out;
        for (const auto &[t, text] : m_lines) {
            if (t == type)
                out.append(text);
        }
        return out;
    }
    QStringList warnings() const { return texts(QtWarningMsg); }

    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_lines.clear();
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        LogCapture *self = s_current;
        if (!self)
            return;
        if (context.category && qstrcmp(context.category, self->m_category) == 0) {
            QMutexLocker lock(&self->m_mutex);
            self->m_lines.append({type, text});
            return;
        }
        if (self->m_previous)
            self->m_previous(type, context, text);
    }

    inline static LogCapture *s_current = nullptr;
    const char *m_category;
    LogCapture *m_outer = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QList<std::pair<QtMsgType, QString>> m_lines;
};
