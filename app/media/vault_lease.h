// A saved vault file opened for playback: the player reaches it through the lease's loopback URL.
#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace solv::media {

// A vault file served as plain video on a loopback URL until released. release() closes it once:
// later calls share the first call's completion. Failures of the close are swallowed.
class VaultPlaybackLease {
public:
    VaultPlaybackLease(QString url, std::function<QCoro::Task<void>()> close);

    [[nodiscard]] const QString& url() const { return url_; }
    [[nodiscard]] QCoro::Task<void> release();

private:
    struct State;
    QString url_;
    std::shared_ptr<State> state_;
};

}  // namespace solv::media
