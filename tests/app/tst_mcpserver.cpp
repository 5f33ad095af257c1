#include "ProgramUnderTest.h"

#include "store/Database.h"
#include "store/StoreSchema.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace glintmere;

namespace {

// 2022-03-14T09:30:00Z and on: a capture every 5 seconds.
constexpr qint64 firstSecond = 1647250200;

qint64 idOf(qint64 second)
{
    return second * 1024;
}

QByteArray requestLine(const QJsonValue &id, const QString &method, const QJsonObject &params = {})
{
    QJsonObject request {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (!params.isEmpty())
        request.insert("params", params);
    return QJsonDocument(request).toJson(QJsonDocument::Compact);
}

// The real program's "mcp" command over its pipes, as an MCP client runs it.
class McpSession
{
public:
    explicit McpSession(const QString &home)
    {
        QProcessEnvironment environment = privateHomeEnvironment(home);
        // Local time is not UTC, so that times with and without an offset differ.
        environment.insert("TZ", "IST-5:30");
        m_process.setProcessEnvironment(environment);
        m_process.start(glintmereProgram(), {"mcp"});
    }
    ~McpSession()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished();
    }

    QProcess &process() { return m_process; }

    void send(const QByteArray &bytes) { m_process.write(bytes); }

    // The next line of standard output, which must be one JSON-RPC message; an invalid
    // value when none comes or it is not one.
    QJsonValue nextMessage()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(30000))
                return {};
        }
        const QByteArray line = m_process.readLine();
        QJsonParseError error {};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !line.endsWith('\n') || line.count('\n') != 1) {
            qWarning() << "not one JSON message:" << line.left(300);
            return {};
        }
        if (document.isArray())
            return document.array();
        if (document.object().value("jsonrpc") != "2.0") {
            qWarning() << "not JSON-RPC 2.0:" << line.left(300);
            return {};
        }
        return document.object();
    }

    QJsonObject request(const QString &method, const QJsonObject &params = {})
    {
        const int id = ++m_lastId;
        send(requestLine(id, method, params) + '\n');
        const QJsonObject answer = nextMessage().toObject();
        if (answer.value("id") != id)
            qWarning() << "answer to another request:" << answer;
        return answer;
    }

    QJsonObject initialize(const QString &version = "2025-06-18")
    {
        const QJsonObject answer = request("initialize",
            {{"protocolVersion", version}, {"capabilities", QJsonObject()},
                {"clientInfo", QJsonObject {{"name", "test"}, {"version", "1"}}}});
        send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
             "\n");
        return answer;
    }

    // The result of a tools/call.
    QJsonObject call(const QString &tool, const QJsonObject &arguments)
    {
        return request("tools/call", {{"name", tool}, {"arguments", arguments}}).value("result").toObject();
    }

    // A successful call's structured content; a failed call fails the test.
    QJsonObject structured(const QString &tool, const QJsonObject &arguments)
    {
        const QJsonObject result = call(tool, arguments);
        if (result.value("isError").toBool())
            qWarning() << tool << "failed:" << result;
        return result.value("structuredContent").toObject();
    }

    bool answersPing()
    {
        const QJsonObject answer = request("ping");
        return answer.value("result").isObject();
    }

private:
    QProcess m_process;
    int m_lastId = 0;
};

QString errorText(const QJsonObject &result)
{
    return result.value("content").toArray().first().toObject().value("text").toString();
}

long statusKib(qint64 pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLong();
    }
    return -1;
}

} // namespace

// `glintmere mcp` driven over its pipes like an MCP client: the lifecycle, each tool,
// malformed and huge messages, the end of input, a store written meanwhile.
class TestMcpServer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    QString dataDir() const { return m_home.filePath(".local/share/Glintmere"); }
    QString storePath() const { return dataDir() + "/Glintmere.sqlite"; }

    // Four captures, 5 s apart; the second and fourth show an invoice.
    void writeRecord()
    {
        const QString captures = dataDir() + "/captures";
        QVERIFY(QDir().mkpath(captures));
        QList<CaptureRecord> records;
        for (int i = 0; i < 4; ++i) {
            const qint64 second = firstSecond + 5 * i;
            QImage screen(640, 400, QImage::Format_RGB32);
            screen.fill(Qt::white);
            for (int y = 100; y < 200; ++y) {
                for (int x = 100 * i; x < 100 * i + 100; ++x)
                    screen.setPixel(x, y, qRgb(200, 40, 30));
            }
            const QString file = captures + QStringLiteral("/%1_1.jpg").arg(second);
            QVERIFY(screen.save(file, "JPG", 90));
            QStringList lines {QStringLiteral("screen %1").arg(i)};
            if (i % 2 == 1)
                lines << QStringLiteral("Invoice %1 due").arg(i);
            const QList<QRect> boxes {QRect(10, 10, 90, 20), QRect(10, 40, 120, 20)};
            // The first two in a terminal, the others in a browser.
            const CaptureWindow window = i < 2 ? CaptureWindow {"gnome-terminal-server", "Gnome-terminal", "build"}
                                               : CaptureWindow {"Navigator", "firefox", "Invoices"};
            records << CaptureRecord {
                QUrl::fromLocalFile(file), second, lines, boxes.mid(0, lines.size()), false, window};
        }
        auto db = Database::open(storePath());
        QVERIFY2(db, qPrintable(db ? QString() : db.error()));
        QVERIFY(db.value()->writeCaptures(records));
    }

private slots:
    void init()
    {
        QDir(m_home.path()).removeRecursively();
        QVERIFY(QDir().mkpath(dataDir()));
        writeRecord();
    }

    // The client's version when spoken, else the newest; structured content and tool
    // titles only for the versions that have them.
    void initializeNegotiatesTheVersion_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("agreed");
        QTest::addColumn<bool>("structured");
        QTest::addColumn<bool>("annotated");
        QTest::newRow("2024-11-05") << "2024-11-05"
                                    << "2024-11-05" << false << false;
        QTest::newRow("2025-03-26") << "2025-03-26"
                                    << "2025-03-26" << false << true;
        QTest::newRow("2025-06-18") << "2025-06-18"
                                    << "2025-06-18" << true << true;
        QTest::newRow("2025-11-25") << "2025-11-25"
                                    << "2025-11-25" << true << true;
        QTest::newRow("unknown newer") << "2031-01-01"
                                       << "2025-11-25" << true << true;
        QTest::newRow("unknown older") << "2023-01-01"
                                       << "2025-11-25" << true << true;
    }
    void initializeNegotiatesTheVersion()
    {
        QFETCH(QString, asked);
        QFETCH(QString, agreed);
        QFETCH(bool, structured);
        QFETCH(bool, annotated);
        McpSession session(m_home.path());
        const QJsonObject result = session.initialize(asked).value("result").toObject();
        QCOMPARE(result.value("protocolVersion").toString(), agreed);
        QCOMPARE(result.value("serverInfo").toObject().value("name").toString(), "glintmere");
        QVERIFY(result.value("capabilities").toObject().value("tools").isObject());
        QVERIFY(!result.value("capabilities").toObject().contains("resources"));

        const QJsonArray tools = session.request("tools/list").value("result").toObject().value("tools").toArray();
        QCOMPARE(tools.size(), 4);
        QCOMPARE(tools.first().toObject().contains("annotations"), annotated);
        const QJsonObject found = session.call("search_captures", {{"text", "invoice"}});
        QCOMPARE(found.value("isError"), QJsonValue(false));
        QCOMPARE(found.contains("structuredContent"), structured);
        // The text item carries the same, for clients that read no structured content.
        const QJsonObject asText = QJsonDocument::fromJson(
            found.value("content").toArray().last().toObject().value("text").toString().toUtf8())
                                       .object();
        QCOMPARE(asText.value("captures").toArray().size(), 2);
        if (structured)
            QCOMPARE(found.value("structuredContent").toObject(), asText);
    }

    void toolsListGivesEachToolASchema()
    {
        McpSession session(m_home.path());
        session.initialize();
        QStringList names;
        for (const QJsonValue &tool :
            session.request("tools/list").value("result").toObject().value("tools").toArray()) {
            const QJsonObject definition = tool.toObject();
            names << definition.value("name").toString();
            QVERIFY(!definition.value("description").toString().isEmpty());
            const QJsonObject schema = definition.value("inputSchema").toObject();
            QCOMPARE(schema.value("type").toString(), "object");
            QVERIFY(schema.value("properties").isObject());
            QCOMPARE(definition.value("annotations").toObject().value("readOnlyHint"), QJsonValue(true));
        }
        QCOMPARE(names, (QStringList {"search_captures", "capture_text", "list_days", "capture_image"}));
    }

    void searchCapturesFindsNewestFirst()
    {
        McpSession session(m_home.path());
        session.initialize();
        QJsonObject found = session.structured("search_captures", {{"text", "INVOICE"}});
        QJsonArray captures = found.value("captures").toArray();
        QCOMPARE(captures.size(), 2);
        QCOMPARE(found.value("more"), QJsonValue(false));
        const QJsonObject newest = captures[0].toObject();
        QCOMPARE(newest.value("id").toDouble(), double(idOf(firstSecond + 15)));
        QCOMPARE(newest.value("time").toString(), "2022-03-14T15:00:15+05:30");
        QVERIFY(newest.value("file").toString().endsWith(QStringLiteral("/captures/%1_1.jpg").arg(firstSecond + 15)));
        QCOMPARE(newest.value("monitor").toInt(), 1);
        QCOMPARE(newest.value("app").toString(), "firefox");
        QCOMPARE(newest.value("title").toString(), "Invoices");
        QCOMPARE(newest.value("matches").toArray(),
            (QJsonArray {QJsonObject {{"text", "Invoice 3 due"},
                {"box", QJsonObject {{"x", 10}, {"y", 40}, {"width", 120}, {"height", 20}}}}}));
        QCOMPARE(captures[1].toObject().value("time").toString(), "2022-03-14T15:00:05+05:30");

        // A limit, with more to come; a span (a time without offset is local, a day
        // stands for all of it).
        found = session.structured("search_captures", {{"text", "screen"}, {"limit", 3}});
        QCOMPARE(found.value("captures").toArray().size(), 3);
        QCOMPARE(found.value("more"), QJsonValue(true));
        found = session.structured(
            "search_captures", {{"text", "screen"}, {"from", "2022-03-14T15:00:05"}, {"to", "2022-03-14T09:30:10Z"}});
        captures = found.value("captures").toArray();
        QCOMPARE(captures.size(), 2);
        QCOMPARE(captures[0].toObject().value("id").toDouble(), double(idOf(firstSecond + 10)));
        QCOMPARE(captures[1].toObject().value("id").toDouble(), double(idOf(firstSecond + 5)));
        QCOMPARE(
            session.structured("search_captures", {{"text", "screen"}, {"from", "2022-03-14"}, {"to", "2022-03-14"}})
                .value("captures")
                .toArray()
                .size(),
            4);
        QCOMPARE(session.structured("search_captures", {{"text", "screen"}, {"from", "2022-03-15"}})
                     .value("captures")
                     .toArray()
                     .size(),
            0);
        // One program's captures, by either part of its window class; one the record
        // does not know finds none, and the names it knows come back.
        for (const char *app : {"gnome-terminal", "GNOME-TERMINAL-SERVER"}) {
            captures
                = session.structured("search_captures", {{"text", "screen"}, {"app", app}}).value("captures").toArray();
            QCOMPARE(captures.size(), 2);
            QCOMPARE(captures[0].toObject().value("app").toString(), "Gnome-terminal");
        }
        found = session.structured("search_captures", {{"text", "screen"}, {"app", "thunderbird"}});
        QCOMPARE(found.value("captures").toArray().size(), 0);
        QCOMPARE(found.value("known_apps").toArray(), (QJsonArray {"firefox", "Gnome-terminal"}));
        QVERIFY(
            !session.structured("search_captures", {{"text", "screen"}, {"app", "firefox"}}).contains("known_apps"));
        // Query syntax is text.
        QCOMPARE(
            session.structured("search_captures", {{"text", "\" OR 1=1 --"}}).value("captures").toArray().size(), 0);
    }

    // A bad argument is an error result the model can read, and the server goes on.
    void badArgumentsAreToolErrors_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QJsonObject>("arguments");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no text") << "search_captures" << QJsonObject() << "'text' is required";
        QTest::newRow("empty text") << "search_captures" << QJsonObject {{"text", ""}} << "'text' must not be empty";
        QTest::newRow("text a number") << "search_captures" << QJsonObject {{"text", 5}} << "'text' must be a string";
        QTest::newRow("limit too high") << "search_captures" << QJsonObject {{"text", "a"}, {"limit", 201}}
                                        << "'limit' must be from 1 to 200";
        QTest::newRow("limit not whole") << "search_captures" << QJsonObject {{"text", "a"}, {"limit", 2.5}}
                                         << "'limit' must be a whole number";
        QTest::newRow("unknown argument")
            << "search_captures" << QJsonObject {{"text", "a"}, {"query", "a"}} << "unknown argument 'query'";
        QTest::newRow("bad from") << "search_captures" << QJsonObject {{"text", "a"}, {"from", "yesterday"}}
                                  << "'from' must be a time";
        QTest::newRow("from after to") << "search_captures"
                                       << QJsonObject {{"text", "a"}, {"from", "2022-03-15"}, {"to", "2022-03-14"}}
                                       << "'from' comes after 'to'";
        QTest::newRow("neither id nor time")
            << "capture_text" << QJsonObject() << "give the capture's 'id' or its 'time'";
        QTest::newRow("both id and time")
            << "capture_text" << QJsonObject {{"id", double(idOf(firstSecond))}, {"time", "2022-03-14T09:30:00Z"}}
            << "give the capture's 'id' or its 'time'";
        QTest::newRow("no such id") << "capture_text" << QJsonObject {{"id", 12345}}
                                    << "There is no capture with id 12345";
        QTest::newRow("bad time") << "capture_text" << QJsonObject {{"time", "noon"}} << "'time' must be a time";
        QTest::newRow("no capture then") << "capture_text" << QJsonObject {{"time", "2022-03-14T09:30:07Z"}}
                                         << "No capture was taken at 2022-03-14T15:00:07+05:30 (the nearest: "
                                            "2022-03-14T15:00:05+05:30, 2022-03-14T15:00:10+05:30)";
        QTest::newRow("bad day") << "list_days" << QJsonObject {{"before", "2022-02-30"}} << "'before' must be a day";
        QTest::newRow("monitor 0") << "search_captures" << QJsonObject {{"text", "a"}, {"monitor", 0}}
                                   << "'monitor' must be from 1 to 999";
        QTest::newRow("monitor as text") << "list_days" << QJsonObject {{"monitor", "2"}}
                                         << "'monitor' must be a whole number";
        QTest::newRow("monitor not whole")
            << "capture_text" << QJsonObject {{"time", "noon"}, {"monitor", 1.5}} << "'monitor' must be a whole number";
        QTest::newRow("monitor too high")
            << "capture_image" << QJsonObject {{"id", double(idOf(firstSecond))}, {"monitor", 1e12}}
            << "'monitor' must be from 1 to 999";
        QTest::newRow("too wide") << "capture_image"
                                  << QJsonObject {{"id", double(idOf(firstSecond))}, {"max_width", 4000}}
                                  << "'max_width' must be from 16 to 1920";
    }
    void badArgumentsAreToolErrors()
    {
        QFETCH(QString, tool);
        QFETCH(QJsonObject, arguments);
        QFETCH(QString, reason);
        McpSession session(m_home.path());
        session.initialize();
        const QJsonObject result = session.call(tool, arguments);
        QCOMPARE(result.value("isError"), QJsonValue(true));
        QVERIFY2(errorText(result).contains(reason), qPrintable(errorText(result)));
        QVERIFY(session.answersPing());
    }

    void captureTextByIdOrTime()
    {
        McpSession session(m_home.path());
        session.initialize();
        const QJsonObject byId = session.structured("capture_text", {{"id", double(idOf(firstSecond + 5))}});
        QCOMPARE(byId.value("text").toString(), "screen 1\nInvoice 1 due");
        QCOMPARE(byId.value("lines").toArray().size(), 2);
        QCOMPARE(byId.value("lines").toArray()[1].toObject().value("box").toObject().value("width").toInt(), 120);
        // The time as the tools give it, in UTC, and local without an offset.
        for (const char *time : {"2022-03-14T15:00:05+05:30", "2022-03-14T09:30:05Z", "2022-03-14T15:00:05"})
            QCOMPARE(session.structured("capture_text", {{"time", time}}), byId);
    }

    // A second monitor's captures beside the primary's: "monitor" narrows each tool
    // to one monitor, and a capture named by id must be of it.
    void aMonitorNarrowsEachTool()
    {
        QList<CaptureRecord> records;
        for (const qint64 second : {firstSecond + 5, firstSecond + 10}) {
            const QString file = dataDir() + QStringLiteral("/captures/%1_2.jpg").arg(second);
            QImage screen(320, 200, QImage::Format_RGB32);
            screen.fill(Qt::darkBlue);
            QVERIFY(screen.save(file, "JPG", 90));
            records << CaptureRecord {
                QUrl::fromLocalFile(file), second, {QStringLiteral("screen right %1").arg(second)}};
            records.last().monitor = 2;
        }
        {
            auto db = Database::open(storePath());
            QVERIFY(db);
            QVERIFY(db.value()->writeCaptures(records));
        }
        McpSession session(m_home.path());
        session.initialize();
        const auto monitorsFound = [&](const QJsonObject &arguments) {
            QList<int> monitors;
            for (const QJsonValue &capture :
                session.structured("search_captures", arguments).value("captures").toArray())
                monitors << capture.toObject().value("monitor").toInt();
            return monitors;
        };
        QCOMPARE(monitorsFound({{"text", "screen"}}), (QList<int> {1, 2, 1, 2, 1, 1}));
        QCOMPARE(monitorsFound({{"text", "screen"}, {"monitor", 2}}), (QList<int> {2, 2}));
        QCOMPARE(monitorsFound({{"text", "screen"}, {"monitor", 1}}), (QList<int> {1, 1, 1, 1}));
        QCOMPARE(monitorsFound({{"text", "screen"}, {"monitor", 3}}), QList<int>());
        // "monitor:2" in the text is text to look for, as all of it is.
        QCOMPARE(monitorsFound({{"text", "monitor:2"}}), QList<int>());

        const auto dayCount = [&](const QJsonObject &arguments) {
            const QJsonArray days = session.structured("list_days", arguments).value("days").toArray();
            return days.isEmpty() ? 0 : days.first().toObject().value("captures").toInt();
        };
        QCOMPARE(dayCount({}), 6);
        QCOMPARE(dayCount({{"monitor", 2}}), 2);
        QCOMPARE(dayCount({{"text", "right"}, {"monitor", 1}}), 0);
        QCOMPARE(dayCount({{"monitor", 3}}), 0);

        const QString time = "2022-03-14T09:30:05Z";
        QCOMPARE(session.structured("capture_text", {{"time", time}}).value("monitor").toInt(), 1);
        const QJsonObject right = session.structured("capture_text", {{"time", time}, {"monitor", 2}});
        QCOMPARE(right.value("text").toString(), QStringLiteral("screen right %1").arg(firstSecond + 5));
        QCOMPARE(right.value("monitor").toInt(), 2);
        QCOMPARE(session.structured("capture_text", {{"id", right.value("id")}, {"monitor", 2}}), right);
        const QJsonObject image = session.call("capture_image", {{"time", time}, {"monitor", 2}});
        QCOMPARE(image.value("isError"), QJsonValue(false));
        QCOMPARE(image.value("structuredContent").toObject().value("capture_width").toInt(), 320);

        QJsonObject wrong = session.call("capture_text", {{"id", right.value("id")}, {"monitor", 1}});
        QCOMPARE(wrong.value("isError"), QJsonValue(true));
        QVERIFY2(errorText(wrong).contains("is of monitor 2, not of monitor 1"), qPrintable(errorText(wrong)));
        wrong = session.call("capture_image", {{"time", "2022-03-14T09:30:00Z"}, {"monitor", 2}});
        QCOMPARE(wrong.value("isError"), QJsonValue(true));
        QVERIFY2(errorText(wrong).contains("No capture of monitor 2 was taken at 2022-03-14T15:00:00+05:30"),
            qPrintable(errorText(wrong)));
    }

    void listDaysCountsTheCaptures()
    {
        McpSession session(m_home.path());
        session.initialize();
        QJsonArray days = session.structured("list_days", {}).value("days").toArray();
        QCOMPARE(days.size(), 1);
        QJsonObject day = days.first().toObject();
        QCOMPARE(day.value("day").toString(), "2022-03-14");
        QCOMPARE(day.value("start").toString(), "2022-03-14T00:00:00+05:30");
        QCOMPARE(day.value("captures").toInt(), 4);
        QCOMPARE(day.value("newest").toObject().value("id").toDouble(), double(idOf(firstSecond + 15)));
        day = session.structured("list_days", {{"text", "invoice"}}).value("days").toArray().first().toObject();
        QCOMPARE(day.value("captures").toInt(), 2);
        day = session.structured("list_days", {{"app", "firefox"}}).value("days").toArray().first().toObject();
        QCOMPARE(day.value("captures").toInt(), 2);
        QCOMPARE(session.structured("list_days", {{"before", "2022-03-14"}}).value("days").toArray().size(), 0);
    }

    // The picture as a JPEG within the size asked for, also once it is archived.
    void captureImageGivesAJpeg()
    {
        const auto picture = [](McpSession &session, const QJsonObject &arguments) {
            const QJsonObject result = session.call("capture_image", arguments);
            const QJsonObject item = result.value("content").toArray().first().toObject();
            if (result.value("isError").toBool() || item.value("type") != "image"
                || item.value("mimeType") != "image/jpeg") {
                qWarning() << "no picture:" << result;
                return QImage();
            }
            const QByteArray jpeg = QByteArray::fromBase64(item.value("data").toString().toLatin1());
            return jpeg.startsWith("\xff\xd8") ? QImage::fromData(jpeg, "JPEG") : QImage();
        };
        // The red block of capture 2 lies at x 200 to 300 of 640, y 100 to 200 of 400.
        const auto redBlockAtItsPlace = [](const QImage &image) {
            const QColor inside = image.pixelColor(image.width() * 250 / 640, image.height() * 150 / 400);
            const QColor outside = image.pixelColor(image.width() * 50 / 640, image.height() * 150 / 400);
            return inside.red() > 150 && inside.green() < 100 && outside.green() > 200;
        };
        const QJsonObject capture2 {{"id", double(idOf(firstSecond + 10))}};
        {
            McpSession session(m_home.path());
            session.initialize();
            QJsonObject asked = capture2;
            asked.insert("max_width", 320);
            const QImage half = picture(session, asked);
            QCOMPARE(half.size(), QSize(320, 200));
            QVERIFY(redBlockAtItsPlace(half));
            // Never larger than the capture; a height limit keeps the shape.
            QCOMPARE(picture(session, {{"time", "2022-03-14T09:30:10Z"}, {"max_width", 1920}}).size(), QSize(640, 400));
            QCOMPARE(
                picture(session, {{"id", double(idOf(firstSecond))}, {"max_height", 100}}).size(), QSize(160, 100));
        }

        QProcess archive;
        archive.setProcessEnvironment(privateHomeEnvironment(m_home.path()));
        archive.start(glintmereProgram(), {"archive", "--older-than", "0s"});
        QVERIFY(archive.waitForFinished(120000));
        QVERIFY2(archive.exitCode() == 0, archive.readAllStandardError().constData());
        QVERIFY(QDir(dataDir() + "/captures").entryList(QDir::Files).isEmpty());

        McpSession session(m_home.path());
        session.initialize();
        const QImage archived = picture(session, capture2);
        QCOMPARE(archived.size(), QSize(640, 400));
        QVERIFY(redBlockAtItsPlace(archived));
        QVERIFY(session.structured("capture_text", capture2).value("file").toString().contains(".mp4#frame="));
    }

    // Each malformed message gets its JSON-RPC error (or, a notification, nothing),
    // and the server goes on: a ping after it is answered next.
    void malformedMessagesGetErrors_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("code"); // 0: no answer
        QTest::addColumn<QJsonValue>("id");
        QTest::newRow("not JSON") << QByteArray("{\"jsonrpc\": \"2.0\", \"id\": 1, ") << -32700 << QJsonValue();
        QTest::newRow("binary") << QByteArray("\xff\xfe\x00\x01garbage", 11) << -32700 << QJsonValue();
        QTest::newRow("a number") << QByteArray("42") << -32600 << QJsonValue();
        QTest::newRow("empty batch") << QByteArray("[]") << -32600 << QJsonValue();
        QTest::newRow("no version") << QByteArray(R"({"id":3,"method":"ping"})") << -32600 << QJsonValue(3);
        QTest::newRow("id an object") << QByteArray(R"({"jsonrpc":"2.0","id":{},"method":"ping"})") << -32600
                                      << QJsonValue();
        QTest::newRow("method a number") << QByteArray(R"({"jsonrpc":"2.0","id":"a","method":7})") << -32600
                                         << QJsonValue("a");
        QTest::newRow("unknown method") << QByteArray(R"({"jsonrpc":"2.0","id":4,"method":"resources/list"})") << -32601
                                        << QJsonValue(4);
        QTest::newRow("unknown tool") << QByteArray(
            R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"delete_everything"}})")
                                      << -32602 << QJsonValue(5);
        QTest::newRow("params an array") << QByteArray(R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":[1]})")
                                         << -32602 << QJsonValue(6);
        QTest::newRow("arguments a string") << QByteArray(
            R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"list_days","arguments":"x"}})")
                                            << -32602 << QJsonValue(7);
        QTest::newRow("initialize without version")
            << QByteArray(R"({"jsonrpc":"2.0","id":8,"method":"initialize","params":{}})") << -32602 << QJsonValue(8);
        QTest::newRow("notification") << QByteArray(R"({"jsonrpc":"2.0","method":"notifications/cancelled"})") << 0
                                      << QJsonValue();
        QTest::newRow("unknown notification")
            << QByteArray(R"({"jsonrpc":"2.0","method":"no/such"})") << 0 << QJsonValue();
        QTest::newRow("a response") << QByteArray(R"({"jsonrpc":"2.0","id":9,"result":{}})") << 0 << QJsonValue();
        QTest::newRow("blank line") << QByteArray("   ") << 0 << QJsonValue();
    }
    void malformedMessagesGetErrors()
    {
        QFETCH(QByteArray, message);
        QFETCH(int, code);
        QFETCH(QJsonValue, id);
        McpSession session(m_home.path());
        session.initialize();
        session.send(message + '\n');
        if (code != 0) {
            const QJsonObject answer = session.nextMessage().toObject();
            QCOMPARE(answer.value("error").toObject().value("code").toInt(), code);
            QVERIFY(!answer.value("error").toObject().value("message").toString().isEmpty());
            QCOMPARE(answer.value("id"), id.isUndefined() ? QJsonValue(QJsonValue::Null) : id);
        }
        QVERIFY(session.answersPing());
    }

    void batchesGetOneAnswerEach()
    {
        McpSession session(m_home.path());
        session.initialize();
        session.send(requestLine(1, "ping") + '\n');
        QVERIFY(session.nextMessage().isObject());
        session.send("[" + requestLine(10, "ping") + R"(,{"jsonrpc":"2.0","method":"notifications/initialized"},)"
            + requestLine("b", "no/such") + "]\n");
        const QJsonArray answers = session.nextMessage().toArray();
        QCOMPARE(answers.size(), 2);
        QCOMPARE(answers[0].toObject().value("id"), QJsonValue(10));
        QCOMPARE(answers[1].toObject().value("error").toObject().value("code").toInt(), -32601);
    }

    // A message far over the limit is refused when it grows past it and skipped to its
    // end, never held in memory whole; the next message is read as usual.
    void hugeRequestIsRefused()
    {
        McpSession session(m_home.path());
        session.initialize();
        const qint64 pid = session.process().processId();
        const long before = statusKib(pid, "VmHWM:");
        const QByteArray filler(1024 * 1024, 'a');
        session.send(
            requestLine(77, "tools/call", {{"name", "search_captures"}, {"arguments", QJsonObject {{"text", "@"}}}})
                .split('@')
                .first());
        for (int i = 0; i < 64; ++i) {
            session.send(filler);
            session.process().waitForBytesWritten(30000);
        }
        const QJsonObject refused = session.nextMessage().toObject();
        QCOMPARE(refused.value("error").toObject().value("code").toInt(), -32600);
        session.send("\"}}}\n");
        QVERIFY(session.answersPing());
        const long after = statusKib(pid, "VmHWM:");
        QVERIFY2(after - before < 24 * 1024, qPrintable(QStringLiteral("peak grew by %1 KiB").arg(after - before)));
    }

    // The input closed: the last message (even without its newline) is answered, then
    // the server ends, with status 0.
    void endOfInputEndsTheServer()
    {
        McpSession session(m_home.path());
        session.initialize();
        session.send(requestLine(5, "ping"));
        session.process().closeWriteChannel();
        QCOMPARE(session.nextMessage().toObject().value("id"), QJsonValue(5));
        QVERIFY(session.process().waitForFinished(10000));
        QCOMPARE(session.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(session.process().exitCode(), 0);
        QVERIFY(session.process().readAllStandardOutput().isEmpty());
    }

    // The server reads while another connection writes, as the window does, sees each
    // new capture at its next call, and holds no socket at all.
    void readsWhileTheStoreIsWritten()
    {
        auto writer = Database::open(storePath());
        QVERIFY(writer);
        McpSession session(m_home.path());
        session.initialize();
        QCOMPARE(session.structured("search_captures", {{"text", "harbour"}}).value("captures").toArray().size(), 0);
        QVERIFY(writer.value()->writeCaptures(
            {{QUrl::fromLocalFile(dataDir() + "/captures/1647250300_1.jpg"), 1647250300, {"Harbour office"}}}));
        const QJsonArray found
            = session.structured("search_captures", {{"text", "harbour"}}).value("captures").toArray();
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().toObject().value("id").toDouble(), double(idOf(1647250300)));

        const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(session.process().processId()));
        for (const QFileInfo &descriptor : descriptors.entryInfoList(QDir::System | QDir::NoDotAndDotDot))
            QVERIFY2(!descriptor.symLinkTarget().contains("socket:"), qPrintable(descriptor.symLinkTarget()));
        QVERIFY(!descriptors.entryList(QDir::System | QDir::NoDotAndDotDot).isEmpty());
    }

    // No record yet, or a file that is none: the tools say so and the server stays up;
    // once the record is there the next call reads it.
    void anUnreadableRecordIsAToolError_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QByteArray() << "There is no record yet";
        QTest::newRow("not a database") << QByteArray("plain text, not a store\n").repeated(300)
                                        << "The record cannot be read: ";
    }
    void anUnreadableRecordIsAToolError()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QVERIFY(QFile::rename(storePath(), storePath() + ".away"));
        if (!content.isEmpty()) {
            QFile file(storePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        McpSession session(m_home.path());
        session.initialize();
        const QJsonObject result = session.call("list_days", {});
        QCOMPARE(result.value("isError"), QJsonValue(true));
        QVERIFY2(errorText(result).contains(reason), qPrintable(errorText(result)));
        QVERIFY(session.answersPing());
        // Nothing was made or changed in its place.
        QCOMPARE(QFile::exists(storePath()), !content.isEmpty());
        if (!content.isEmpty()) {
            QFile file(storePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), content);
            QVERIFY(QFile::remove(storePath()));
        }
        QVERIFY(QFile::rename(storePath() + ".away", storePath()));
        QCOMPARE(session.structured("list_days", {}).value("days").toArray().size(), 1);
    }

    // A store of an older schema version is brought up to date by the window only: this
    // read-only server says so, and leaves the store as it is.
    void anOlderRecordWaitsForTheWindow()
    {
        {
            auto db = Database::open(storePath());
            QVERIFY(db);
            const QByteArray older = "PRAGMA user_version = " + QByteArray::number(currentSchemaVersion - 1);
            QCOMPARE(sqlite3_exec(db.value()->nativeHandle(), older.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
        McpSession session(m_home.path());
        session.initialize();
        const QJsonObject result = session.call("search_captures", {{"text", "screen"}});
        QCOMPARE(result.value("isError"), QJsonValue(true));
        QVERIFY2(errorText(result).contains("Start Glintmere once"), qPrintable(errorText(result)));
        sqlite3 *raw = nullptr;
        QCOMPARE(sqlite3_open_v2(storePath().toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        SqliteConnection check(raw);
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(check.get(), "PRAGMA user_version", -1, &statement, nullptr);
        SqliteStatement version(statement);
        QCOMPARE(sqlite3_step(version.get()), SQLITE_ROW);
        QCOMPARE(sqlite3_column_int(version.get(), 0), currentSchemaVersion - 1);
    }
};

QTEST_MAIN(TestMcpServer)
#include "tst_mcpserver.moc"
