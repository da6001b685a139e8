#pragma once
#include "domain/desktop/global_hotkey_service.h"

#include <memory>

// Global hotkeys through X11 key grabs on the root window, over a connection
// of its own to the X server (so it works whatever the toolkit's platform
// plug-in is). Each hotkey is grabbed for every key code of its keysym, also
// with NumLock and CapsLock held, and a key press of a grabbed combination
// runs its handler. A combination that another client has grabbed already
// fails to register.
class X11HotkeyService : public GlobalHotkeyService {
    Q_OBJECT
public:
    // A service on the display named `display` ($DISPLAY when empty); none
    // when no X server answers there.
    static std::unique_ptr<X11HotkeyService> connect(const QString &display = QString());
    ~X11HotkeyService() override;

    QString name() const override { return QStringLiteral("X11"); }
    QCoro::Task<> unregisterAll() override;
    QCoro::Task<HotkeyRegistration> registerHotkey(Hotkey hotkey, Handler onKeyDown) override;

    // The X modifier mask of a hotkey's modifiers; none when one of them
    // has no X modifier (fn).
    static std::optional<quint16> modifierMask(const QList<HotkeyModifier> &modifiers);

private:
    struct Private;
    explicit X11HotkeyService(std::unique_ptr<Private> d);
    void readEvents();
    void ungrabAll();

    std::unique_ptr<Private> d;
};
