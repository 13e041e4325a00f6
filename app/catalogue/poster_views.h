// The picture of a poster: a base64 poster from memory, or a web poster through the media cache
// proxy and the disk cache, with one retry of the poster's own URL.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>

#include <QCoroTask>

namespace solv::catalogue {

struct CatalogueViewServices;

// Draws the poster scaled to cover the item, clipped to its corner radius; until a picture is
// ready (and when none can be shown) it draws nothing, so the placeholder under it shows.
class PosterPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString base64 READ base64 WRITE setBase64 NOTIFY base64Changed)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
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

    [[nodiscard]] QString base64() const { return base64_; }
    void setBase64(const QString& base64);
    [[nodiscard]] QString url() const { return url_; }
    void setUrl(const QString& url);
    [[nodiscard]] qreal radius() const { return radius_; }
    void setRadius(qreal radius);

    [[nodiscard]] bool ready() const { return origin_ != None; }
    [[nodiscard]] Origin origin() const { return origin_; }
    [[nodiscard]] QString currentUrl() const { return currentUrl_; }
    [[nodiscard]] bool busy() const { return decoding_ || loading_ || resolving_; }

    void paint(QPainter* painter) override;

signals:
    void base64Changed();
    void urlChanged();
    void radiusChanged();
    void stateChanged();

protected:
    void classBegin() override;
    void componentComplete() override;

private:
    static QCoro::Task<void> decodeMemory(QPointer<PosterPicture> self, quint64 request, QByteArray bytes);
    static QCoro::Task<void> followResolver(QPointer<PosterPicture> self, quint64 request, QString url);
    static QCoro::Task<void> loadWeb(QPointer<PosterPicture> self, quint64 attempt, QString url);

    void scheduleRestart();
    void restart();
    void memoryDecoded(QImage image);
    void continueWithUrl();
    void resolved(const QString& url);
    void startAttempt(const QString& url);
    void attemptFinished(const QString& url, QImage image);
    void show(QImage image, Origin origin);

    CatalogueViewServices* services_ = nullptr;
    QString base64_;
    QString url_;
    qreal radius_ = 0;

    QImage image_;
    Origin origin_ = None;
    QString ownUrl_;
    QString currentUrl_;
    bool ownUrlFailed_ = false;
    bool decoding_ = false;
    bool loading_ = false;
    bool resolving_ = false;
    bool restartQueued_ = false;
    // Raised by every restart, and by every new load attempt: older results are dropped.
    quint64 request_ = 0;
    quint64 attempt_ = 0;
};

}  // namespace solv::catalogue
