#include "StdoutCapture.h"
#include "TestEnvironment.h"
#include "app/Analytics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using glintmere::AnalyticsClient;
using glintmere::AnalyticsSettings;

namespace {

const QString goodToken = QStringLiteral("0123456789abcdef0123456789abcdef");

// Answers every HTTP request on the loopback interface with 200 and keeps its body.
class LoopbackHttpServer : public QObject
{
public:
    LoopbackHttpServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                m_buffer += socket->readAll();
                const qsizetype headerEnd = m_buffer.indexOf("\r\n\r\n");
                if (headerEnd < 0)
                    return;
                const QByteArray head = m_buffer.left(headerEnd).toLower();
                const qsizetype at = head.indexOf("content-length:");
                const int length = at < 0 ? 0 : head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toInt();
                if (m_buffer.size() < headerEnd + 4 + length)
                    return;
                bodies << m_buffer.mid(headerEnd + 4, length);
                m_buffer.clear();
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1\r\nConnection: close\r\n\r\n1");
                socket->disconnectFromHost();
            });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/track").arg(m_server.serverPort())); }
    QList<QByteArray> bodies;

private:
    QTcpServer m_server;
    QByteArray m_buffer;
};

} // namespace

class TestAnalytics : public QObject
{
    Q_OBJECT

private slots:
    void tokenRules_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("valid");
        QTest::newRow("32 lowercase hex") << goodToken << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("uppercase") << goodToken.toUpper() << false;
        QTest::newRow("31 characters") << goodToken.left(31) << false;
        QTest::newRow("33 characters") << goodToken + QLatin1Char('a') << false;
        QTest::newRow("not hex") << QStringLiteral("0123456789abcdef0123456789abcdeg") << false;
    }
    void tokenRules()
    {
        QFETCH(QString, token);
        QFETCH(bool, valid);
        QCOMPARE(AnalyticsSettings::isValidToken(token), valid);
        const auto client = AnalyticsClient::initialize(
            {token, QUrl(QStringLiteral("https://analytics.example/track"))}, std::chrono::seconds(60));
        QCOMPARE(client.ok(), valid);
        if (!valid)
            QVERIFY(!client.error().contains(token) || token.isEmpty());
    }

    void endpointMustProtectTheToken_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << QStringLiteral("https://analytics.example/track") << true;
        QTest::newRow("http loopback") << QStringLiteral("http://127.0.0.1:8080/track") << true;
        QTest::newRow("http remote") << QStringLiteral("http://analytics.example/track") << false;
        QTest::newRow("none") << QString() << false;
        QTest::newRow("file") << QStringLiteral("file:///tmp/x") << false;
    }
    void endpointMustProtectTheToken()
    {
        QFETCH(QString, endpoint);
        QFETCH(bool, accepted);
        QCOMPARE(AnalyticsSettings::isAcceptableEndpoint(QUrl(endpoint)), accepted);
    }

    void settingsComeFromFileOrEnvironment()
    {
        TestEnvironment environment;
        qunsetenv("GLINTMERE_ANALYTICS_TOKEN");
        qunsetenv("GLINTMERE_ANALYTICS_ENDPOINT");
        {
            QSettings file(environment.settingsFile(), QSettings::IniFormat);
            file.setValue(QStringLiteral("analytics/token"), goodToken);
            file.setValue(QStringLiteral("analytics/endpoint"), QStringLiteral("https://a.example/t"));
        }
        QCOMPARE(AnalyticsSettings::fromSettings().token, goodToken);
        QCOMPARE(AnalyticsSettings::fromSettings().endpoint, QUrl(QStringLiteral("https://a.example/t")));

        const QString other = QStringLiteral("ffffffffffffffffffffffffffffffff");
        qputenv("GLINTMERE_ANALYTICS_TOKEN", other.toUtf8());
        QCOMPARE(AnalyticsSettings::fromSettings().token, other);
        qunsetenv("GLINTMERE_ANALYTICS_TOKEN");
    }

    void flushSendsQueuedEventsOnlyWhenThereAreSome()
    {
        LoopbackHttpServer server;
        StdoutCapture out;
        auto client = AnalyticsClient::initialize({goodToken, server.url()}, std::chrono::seconds(1));
        QVERIFY(client.ok());
        QSignalSpy flushed(client.value().get(), &AnalyticsClient::flushed);

        QTest::qWait(1500); // one interval with nothing queued
        QCOMPARE(flushed.size(), 0);
        QVERIFY(server.bodies.isEmpty());

        client.value()->track(QStringLiteral("window shown"));
        QTRY_COMPARE_WITH_TIMEOUT(flushed.size(), 1, 5000);
        QCOMPARE(flushed.first().first().toBool(), true);
        QCOMPARE(client.value()->queuedCount(), 0);
        QCOMPARE(server.bodies.size(), 1);
        const QJsonArray batch = QJsonDocument::fromJson(server.bodies.first()).array();
        QCOMPARE(batch.size(), 1);
        QCOMPARE(batch.first()[QStringLiteral("event")].toString(), QStringLiteral("window shown"));
        QVERIFY(!out.text().contains(goodToken)); // the token is never printed
    }
};

QTEST_GUILESS_MAIN(TestAnalytics)
#include "tst_analytics.moc"
