// Steps of signing in and out that belong to parts of the application living above the services
// (the per-account library). The start-up fills them when it builds the account service; an empty
// step is skipped.
#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

#include "platform/async/staleness.h"

namespace solv::services {

struct AccountHooks {
    // Records the library's legacy-owner marker; fails with the session token's error once the
    // sign-in that passes it is overtaken.
    std::function<QCoro::Task<void>(async::StalenessToken session)> prepareLegacyOwner;
    // Binds the per-account library to an account key; none unbinds it.
    std::function<void(const std::optional<QString>& owner)> bindOwner;
    // Load the favourites and the recent-playback list of the binding made just before.
    std::function<QCoro::Task<void>()> loadFavorites;
    std::function<QCoro::Task<void>()> loadRecents;
};

}  // namespace solv::services
