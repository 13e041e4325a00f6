// Stands in for the root navigator: records every route it is asked to open, and lets the test
// decide when each page closes.
#pragma once

#include <QCoroTask>

#include <functional>
#include <vector>

#include "app/media/routes.h"

namespace solv::testing {

class RecordingNavigator : public media::routes::Navigator {
public:
    // The life of an opened page: its task completes when the page has closed. Without one, every
    // page closes at once.
    std::function<QCoro::Task<void>(const media::routes::Route&)> page;
    std::vector<media::routes::Route> opened;

    QCoro::Task<void> open(media::routes::Route route) override {
        opened.push_back(std::move(route));
        if (page) return page(opened.back());
        return closedAtOnce();
    }

    // The routes of type R opened so far, in order.
    template <typename R>
    std::vector<R> openedOf() const {
        std::vector<R> found;
        for (const media::routes::Route& route : opened) {
            if (const R* match = std::get_if<R>(&route)) found.push_back(*match);
        }
        return found;
    }

private:
    static QCoro::Task<void> closedAtOnce() { co_return; }
};

}  // namespace solv::testing
