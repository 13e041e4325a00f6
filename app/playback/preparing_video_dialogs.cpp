/*
 * Shows the dialog while any handle is open. Each showPreparingVideo call raises a shared counter
 * and returns a handle, and removing or destroying that handle lowers it exactly once.
 * shownChanged fires when the count goes from 0 to 1 and when it returns to 0.
 */
#include "app/playback/preparing_video_dialogs.h"

#include <QPointer>
#include <QQmlEngine>

#include "app/ui/view_services.h"

namespace solv::playback {

namespace {

class OpenDialog : public ShownDialog {
public:
    OpenDialog(QPointer<PreparingVideoDialogs> host, std::shared_ptr<int> open)
        : host_(std::move(host)), open_(std::move(open)) {}
    ~OpenDialog() override { remove(); }

    void remove() override {
        // removed_ makes a remove() followed by the destructor count only once.
        if (removed_) return;
        removed_ = true;
        --*open_;
        // The host may be gone, but the shared counter outlives it.
        if (*open_ == 0 && host_) emit host_->shownChanged();
    }

private:
    QPointer<PreparingVideoDialogs> host_;
    std::shared_ptr<int> open_;
    bool removed_ = false;
};

}  // namespace

PreparingVideoDialogs::PreparingVideoDialogs(QObject* parent) : QObject(parent) {}

PreparingVideoDialogs* PreparingVideoDialogs::create(QQmlEngine* engine, QJSEngine*) {
    // QML receives the engine's instance and, with C++ ownership, never deletes it.
    auto* dialogs = &ui::viewServices<PreparingVideoDialogs>(engine);
    QQmlEngine::setObjectOwnership(dialogs, QQmlEngine::CppOwnership);
    return dialogs;
}

std::unique_ptr<ShownDialog> PreparingVideoDialogs::showPreparingVideo() {
    // The post-increment compares the old value, so only the first open handle emits.
    if ((*open_)++ == 0) emit shownChanged();
    return std::make_unique<OpenDialog>(this, open_);
}

}  // namespace solv::playback
