// tests/fakes/range_source.py for one test program: sources with HTTP ranges, steered per source.
#pragma once

#include "tests/support/standin_process.h"

#include <QJsonArray>
#include <QJsonObject>

namespace solv::downloads::testing {

class RangeSource {
public:
    RangeSource() : process_(QStringLiteral("range_source.py"), {}) {}

    QString url(const QString& path) const { return process_.origin() + path; }

    // Registers or updates the source at `path`; see range_source.py for the members.
    void configure(const QString& path, QJsonObject spec) {
        spec.insert(QStringLiteral("path"), path);
        process_.control("POST", QStringLiteral("source"), spec);
    }
    void release(const QString& path) {
        process_.control("POST", QStringLiteral("release"), QJsonObject{{QStringLiteral("path"), path}});
    }
    QString sha256(const QString& path) {
        return process_.control("GET", QStringLiteral("sha256?path=") + path).toString();
    }
    // The GET requests seen for `path`: {"range", "ifRange", "acceptEncoding"}.
    QList<QJsonObject> requests(const QString& path) {
        QList<QJsonObject> seen;
        for (const auto& request : process_.control("GET", QStringLiteral("requests")).toArray()) {
            if (request[QStringLiteral("path")].toString() == path) seen.append(request.toObject());
        }
        return seen;
    }

private:
    solv::testing::StandinProcess process_;
};

}  // namespace solv::downloads::testing
