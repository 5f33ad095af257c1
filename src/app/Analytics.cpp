#include "app/Analytics.h"

#include "core/Settings.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace glintmere {

namespace {

QString settingOrEnvironment(const char *variable, const QString &key)
{
    const QByteArray fromEnvironment = qgetenv(variable);
    if (!fromEnvironment.isEmpty())
        return QString::fromUtf8(fromEnvironment).trimmed();
    return appSettings()->value(key).toString().trimmed();
}

} // namespace

AnalyticsSettings AnalyticsSettings::fromSettings()
{
    AnalyticsSettings settings;
    settings.token = settingOrEnvironment("GLINTMERE_ANALYTICS_TOKEN", QStringLiteral("analytics/token"));
    settings.endpoint
        = QUrl(settingOrEnvironment("GLINTMERE_ANALYTICS_ENDPOINT", QStringLiteral("analytics/endpoint")));
    return settings;
}

bool AnalyticsSettings::isValidToken(const QString &token)
{
    if (token.size() != 32)
        return false;
    return std::all_of(token.cbegin(), token.cend(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

bool AnalyticsSettings::isAcceptableEndpoint(const QUrl &endpoint)
{
    if (!endpoint.isValid() || endpoint.host().isEmpty())
        return false;
    if (endpoint.scheme() == QLatin1String("https"))
        return true;
    return endpoint.scheme() == QLatin1String("http")
        && (endpoint.host() == QLatin1String("localhost") || QHostAddress(endpoint.host()).isLoopback());
}

Expected<std::shared_ptr<AnalyticsClient>> AnalyticsClient::initialize(
    const AnalyticsSettings &settings, std::chrono::seconds flushInterval)
{
    using Result = Expected<std::shared_ptr<AnalyticsClient>>;
    if (!AnalyticsSettings::isValidToken(settings.token))
        return Result::failure(QStringLiteral("no valid project token (32 lowercase hexadecimal characters) is set"));
    if (!AnalyticsSettings::isAcceptableEndpoint(settings.endpoint))
        return Result::failure(QStringLiteral("no endpoint (an https address) is set"));
    return std::shared_ptr<AnalyticsClient>(new AnalyticsClient(settings, flushInterval));
}

AnalyticsClient::AnalyticsClient(AnalyticsSettings settings, std::chrono::seconds flushInterval)
    : m_settings(std::move(settings))
    , m_network(std::make_unique<QNetworkAccessManager>())
{
    m_flushTimer.setInterval(flushInterval);
    connect(&m_flushTimer, &QTimer::timeout, this, &AnalyticsClient::flush);
    m_flushTimer.start();
}

AnalyticsClient::~AnalyticsClient() = default;

void AnalyticsClient::track(const QString &event, const QJsonObject &properties)
{
    QJsonObject withProject = properties;
    withProject.insert(QStringLiteral("token"), m_settings.token);
    withProject.insert(QStringLiteral("time"), QDateTime::currentSecsSinceEpoch());
    m_queue.append(QJsonObject {{QStringLiteral("event"), event}, {QStringLiteral("properties"), withProject}});
}

void AnalyticsClient::flush()
{
    if (m_queue.isEmpty())
        return;
    QJsonArray batch;
    for (const QJsonObject &event : std::as_const(m_queue))
        batch.append(event);
    QList<QJsonObject> sending = std::exchange(m_queue, {});

    QNetworkRequest request(m_settings.endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = m_network->post(request, QJsonDocument(batch).toJson(QJsonDocument::Compact));
    connect(reply, &QNetworkReply::finished, this, [this, reply, sending = std::move(sending)] {
        reply->deleteLater();
        const bool delivered = reply->error() == QNetworkReply::NoError;
        if (!delivered)
            m_queue = sending + m_queue;
        emit flushed(delivered);
    });
}

} // namespace glintmere
