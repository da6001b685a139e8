#pragma once
#include "l10n/app_strings.h"

#include <QWidget>

#include <exception>
#include <functional>

class BusyButton;
class PlainLabel;
class ProgressRing;

// What fills Home's station area while the station list loads: a spinner in
// the accent colour, centred.
class BrisolLoading : public QWidget {
    Q_OBJECT
public:
    explicit BrisolLoading(QWidget *parent = nullptr);

private:
    ProgressRing *m_ring;
};

// What fills Home's station area after the station list failed: "Connect
// API", the failure in words and a retry button.
class BrisolApiError : public QWidget {
    Q_OBJECT
public:
    explicit BrisolApiError(QWidget *parent = nullptr);

    void setError(std::exception_ptr error);
    void setOnRetry(std::function<void()> onRetry) { m_onRetry = std::move(onRetry); }
    void restyle(const AppStrings &strings);
    BusyButton *retryButton() const { return m_retry; }
    QString message() const;

private:
    std::exception_ptr m_error;
    std::function<void()> m_onRetry;
    PlainLabel *m_title;
    PlainLabel *m_message;
    BusyButton *m_retry;
};
