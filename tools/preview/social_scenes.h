#pragma once
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class AppShell;

// The friends and what they share: the Friends page (`friends`) and a public
// profile (`user-profile`); the direct-share page (`share`) and the two
// halves of scripts/social-demo (`social-demo-send`, `social-demo-receive`);
// Home's friends' activity rail (`home-social`); Home's stories strip
// (`home-stories`), an open story (`story-dialog`) and the sponsored card
// (`home-ad`).
namespace SocialScenes {

QStringList names();

QCoro::Task<> enter(AppShell *shell, QString scene);

} // namespace SocialScenes
