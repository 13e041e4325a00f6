/*
 * Backs the saved-video chooser page: it turns the route's candidates into rows for QML, runs one
 * link attempt at a time, and writes the user's answer into the request's shared choice slot
 * before asking the page to close. useCandidate marks the model busy and detaches verify, which
 * calls the route's onUse step and, if the dialog is still active afterwards, either closes with
 * the match or shows an error. closed_ makes the answer final: once close or dismissed sets it,
 * close does nothing and isActive is false, so late link results are dropped.
 */
#include "app/downloads/saved_video_chooser.h"

#include "platform/async/detach.h"

#include <stdexcept>

namespace solv::downloads {

QString savedVideoSizeText(qint64 bytes) {
    // Divides by 1,048,576 and keeps two decimals; e.g. 734,003,200 bytes gives "700.00 MB ·
    // Protected .vesk".
    return QString::number(double(bytes) / 1048576.0, 'f', 2) + QStringLiteral(" MB · Protected .vesk");
}

SavedVideoChooserModel::SavedVideoChooserModel(QObject* parent) : QObject(parent) {}

SavedVideoChooserModel::~SavedVideoChooserModel() = default;

QVariant SavedVideoChooserModel::request() const {
    return QVariant::fromValue(request_);
}

void SavedVideoChooserModel::setRequest(const QVariant& value) {
    // A value that does not hold a SavedVideoChooser is ignored: the current request stays and no
    // signal is emitted.
    if (value.canConvert<media::routes::SavedVideoChooser>()) setRequest(value.value<media::routes::SavedVideoChooser>());
}

void SavedVideoChooserModel::setRequest(media::routes::SavedVideoChooser request) {
    request_ = std::move(request);
    // A request without a choice slot gets a fresh empty one, so close can always write through
    // it.
    if (!request_.choice) request_.choice = std::make_shared<std::optional<media::SavedVideoChoice>>();
    emit requestChanged();
}

QVariantList SavedVideoChooserModel::candidates() const {
    QVariantList list;
    for (const media::LegacySavedVideo& candidate : request_.candidates) {
        list.append(QVariantMap{
            {QStringLiteral("key"), QStringLiteral("link-saved-") + candidate.path},
            {QStringLiteral("title"), candidate.title},
            {QStringLiteral("sizeText"), savedVideoSizeText(candidate.fileSize)},
        });
    }
    return list;
}

bool SavedVideoChooserModel::isActive() const {
    // A request without an isRequestCurrent callback counts as no longer wanted.
    return !closed_ && request_.isRequestCurrent && request_.isRequestCurrent();
}

void SavedVideoChooserModel::useCandidate(int index) {
    // While one link attempt runs further clicks are ignored, as are indexes outside the candidate
    // list.
    if (busy_ || !isActive() || index < 0 || index >= request_.candidates.size()) return;
    busy_ = true;
    error_.clear();
    emit stateChanged();
    // verify gets a QPointer rather than this, so after the link step it can tell whether the
    // model was destroyed meanwhile.
    async::detach(verify(this, request_.candidates.at(index), request_.onUse), "saved video chooser");
}

QCoro::Task<void> SavedVideoChooserModel::verify(QPointer<SavedVideoChooserModel> self, media::LegacySavedVideo candidate,
                                                 media::routes::SavedVideoChooser::UseCandidate onUse) {
    // Handed to onUse so the link step itself can check whether its answer is still wanted.
    const auto isActive = [self] { return self && self->isActive(); };
    std::optional<media::SavedCopyMatch> match;
    bool failed = false;
    try {
        // A request without a link step is treated as a failed link, so the user sees the
        // unverified text.
        if (!onUse) throw std::logic_error("no link step");
        match = co_await onUse(std::move(candidate), isActive);
    } catch (...) {
        failed = true;
    }
    // Closed, left or no longer wanted: a late answer changes nothing.
    if (!isActive()) co_return;
    self->busy_ = false;
    // An exception shows the unverified text; no match without an exception shows the changed-file
    // text.
    if (match && !failed) {
        self->close(media::SavedVideoChoice{std::move(match)});
        co_return;
    }
    self->error_ = QString::fromUtf8(failed ? kChooserUnverifiedText : kChooserChangedText);
    emit self->stateChanged();
}

void SavedVideoChooserModel::back() {
    close(std::nullopt);
}

void SavedVideoChooserModel::useOnlineSource() {
    // Refused while linking, so the online answer cannot overtake a link already under way; back
    // is not blocked this way.
    if (busy_) return;
    close(media::SavedVideoChoice{});
}

void SavedVideoChooserModel::dismissed() {
    // Sets closed_ without writing the slot or emitting, so the slot keeps what it held and later
    // close calls do nothing.
    closed_ = true;
}

void SavedVideoChooserModel::close(std::optional<media::SavedVideoChoice> choice) {
    if (closed_) return;
    closed_ = true;
    *request_.choice = std::move(choice);
    emit stateChanged();
    emit closeRequested();
}

}  // namespace solv::downloads
