// Steps of signing in and out that belong to parts of the application living elsewhere (the
// per-account library, the Telegram helper). Those parts fill the slots when they start; an empty
// slot is skipped.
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
    // Stops the Telegram helper process (without waiting for it to exit).
    std::function<void()> stopTelegramHelper;
};

// The process-wide slots.
AccountHooks& accountHooks();

}  // namespace solv::services
