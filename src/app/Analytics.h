#pragma once

#include "core/Expected.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace glintmere {

// Where the analytics client sends and under which project. Both are settings:
// "analytics/token" and "analytics/endpoint" in the settings file, or the
// environment variables GLINTMERE_ANALYTICS_TOKEN and GLINTMERE_ANALYTICS_ENDPOINT,
// which win. The token never appears in a console line or a log.
struct AnalyticsSettings
{
    QString token;
    QUrl endpoint;

    static AnalyticsSettings fromSettings();
    // 32 lowercase hexadecimal characters.
    static bool isValidToken(const QString &token);
    // https, or http to this machine only: the token travels in every request.
    static bool isAcceptableEndpoint(const QUrl &endpoint);
};

// Queues events and sends them in one POST per flush interval; nothing is sent
// when nothing is queued. Events that could not be sent are queued again.
class AnalyticsClient : public QObject
{
    Q_OBJECT

public:
    // The client for valid settings, or why there is none.
    static Expected<std::shared_ptr<AnalyticsClient>> initialize(
        const AnalyticsSettings &settings, std::chrono::seconds flushInterval);
    ~AnalyticsClient() override;

    void track(const QString &event, const QJsonObject &properties = {});
    int queuedCount() const { return int(m_queue.size()); }
    // Sends what is queued now; emits flushed() when the request has ended.
    void flush();

signals:
    void flushed(bool delivered);

private:
    AnalyticsClient(AnalyticsSettings settings, std::chrono::seconds flushInterval);

    AnalyticsSettings m_settings;
    QList<QJsonObject> m_queue;
    QTimer m_flushTimer;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace glintmere
