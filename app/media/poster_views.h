// The picture of a poster: a base64 poster from memory, or a web poster through the media cache
// proxy and the disk cache, with one retry of the poster's own URL.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <QCoroTask>

#include <functional>

namespace solv::media {

struct PosterViewServices;

// Draws the poster scaled to cover the item, clipped to its corner radius; until a picture is
// ready (and when none can be shown) it draws nothing, so the placeholder under it shows. The
// picture is decoded off the UI thread at the size it is shown and handed to the scene graph as
// a texture; the item keeps no copy. A new size or radius decodes it again from its source.
class PosterPicture : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString base64 READ base64 WRITE setBase64 NOTIFY base64Changed)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    // Thumbnails from stored records: a base64 picture larger than the memory cache holds is
    // refused (not decoded at all) rather than shown uncached.
    Q_PROPERTY(bool capBase64 READ capBase64 WRITE setCapBase64 NOTIFY capBase64Changed)
    // A picture is drawn.
    Q_PROPERTY(bool ready READ ready NOTIFY stateChanged)
    // Where the picture drawn now came from.
    Q_PROPERTY(Origin origin READ origin NOTIFY stateChanged)
    // The web URL being loaded or drawn; empty otherwise.
    Q_PROPERTY(QString currentUrl READ currentUrl NOTIFY stateChanged)
    // Something is still being decoded, resolved or fetched.
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)

public:
    enum Origin { None, Memory, Web };
    Q_ENUM(Origin)

    explicit PosterPicture(QQuickItem* parent = nullptr);
    ~PosterPicture() override;

    [[nodiscard]] QString base64() const { return base64_; }
    void setBase64(const QString& base64);
    [[nodiscard]] QString url() const { return url_; }
    void setUrl(const QString& url);
    [[nodiscard]] qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    [[nodiscard]] bool capBase64() const { return capBase64_; }
    void setCapBase64(bool cap);

    [[nodiscard]] bool ready() const { return origin_ != None; }
    [[nodiscard]] Origin origin() const { return origin_; }
    [[nodiscard]] QString currentUrl() const { return currentUrl_; }
    [[nodiscard]] bool busy() const { return decoding_ || loading_ || resolving_ || refitting_; }

    // Bytes of the pictures all posters have handed to the scene graph.
    [[nodiscard]] static qint64 pictureBytes();

signals:
    void base64Changed();
    void urlChanged();
    void radiusChanged();
    void capBase64Changed();
    void stateChanged();

protected:
    void classBegin() override;
    void componentComplete() override;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void releaseResources() override;

private:
    // What a picture is made for: the item's size in device pixels and its corner radius in them.
    struct Box {
        QSize pixels;
        qreal radius = 0;
        friend bool operator==(const Box&, const Box&) = default;
    };
    // A decoded source: whether it was a picture at all, and the picture for its box (null for
    // an empty box).
    struct Decoded {
        bool valid = false;
        QImage picture;
    };

    static QCoro::Task<void> decodeMemory(QPointer<PosterPicture> self, quint64 request, QByteArray bytes,
                                          Box box);
    static QCoro::Task<void> followResolver(QPointer<PosterPicture> self, quint64 request, QString url);
    static QCoro::Task<void> loadWeb(QPointer<PosterPicture> self, quint64 attempt, QString url);
    static QCoro::Task<void> refit(QPointer<PosterPicture> self, quint64 request, Box box);
    static QCoro::Task<Decoded> decodeOffThread(std::function<QImage(QSize)> read, Box box);

    [[nodiscard]] Box box() const;
    void scheduleRefit();

    void scheduleRestart();
    void restart();
    void memoryDecoded(Decoded decoded, Box box);
    void continueWithUrl();
    void resolved(const QString& url);
    void startAttempt(const QString& url);
    void attemptFinished(const QString& url, Decoded decoded, Box box);
    void show(QImage picture, Box box, Origin origin);
    void setPicture(QImage picture, Box box);
    void clearPicture();

    PosterViewServices* services_ = nullptr;
    QString base64_;
    QString url_;
    qreal radius_ = 0;
    bool capBase64_ = false;

    // Waiting for the scene graph, which takes it as a texture and drops it here.
    QImage picture_;
    bool pictureChanged_ = false;
    // What the picture shown (or waiting) was made for, and its bytes.
    Box shownBox_;
    qint64 shownBytes_ = 0;
    Origin origin_ = None;
    QString ownUrl_;
    QString currentUrl_;
    bool ownUrlFailed_ = false;
    bool decoding_ = false;
    bool loading_ = false;
    bool resolving_ = false;
    bool restartQueued_ = false;
    bool refitting_ = false;
    // Raised by every restart, and by every new load attempt: older results are dropped.
    quint64 request_ = 0;
    quint64 attempt_ = 0;
};

}  // namespace solv::media
