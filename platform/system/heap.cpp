#include "platform/system/heap.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <cstdlib>  // defines __GLIBC__ under the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace solv::system {

void returnFreeHeapPages() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void returnFreeHeapPagesWhenQuiet(std::chrono::milliseconds quiet) {
    // Owned by the application, so that it goes with it; made again for the next one.
    static QPointer<QTimer> timer;
    if (!timer) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        timer = new QTimer(app);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, app,
                         [] { QThreadPool::globalInstance()->start([] { returnFreeHeapPages(); }); });
    }
    timer->start(quiet);
}

}  // namespace solv::system
