#pragma once
#include <QList>
#include <QString>

#include <optional>

// A playback device found on the local network.
struct CastDevice {
    // What the user sees: the host of the description URL.
    QString name;
    QString host;
    // 8009 for a Chromecast device, else the port of the description URL.
    int port = 0;
    // "chromecast" or "dlna".
    QString kind;
    // The SSDP LOCATION (device description URL). In the copy a DLNA session
    // holds: the AVTransport control URL, none when the renderer has none.
    std::optional<QString> url;

    static inline const QString kChromecast = QStringLiteral("chromecast");
    static inline const QString kDlna = QStringLiteral("dlna");

    bool isChromecast() const { return kind == kChromecast; }
    bool operator==(const CastDevice &other) const = default;
};

// DLNA renderers first, then Chromecast devices; each group by name,
// without regard to case.
void sortCastDevices(QList<CastDevice> &devices);
