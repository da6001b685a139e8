#pragma once

// Installs the social views where the rest of the app places them: the
// stories strip, the friends' activity rail and the sponsored card on Home,
// and the full rail on the For You page's social tab.
namespace SocialParts {
void install();
}
