#include "FakeCaptureStore.h"
#include "FakeOpener.h"
#include "StdoutCapture.h"
#include "TestEnvironment.h"
#include "capture/Brisel.h"
#include "core/AppEvents.h"
#include "store/BackgroundArchive.h"
#include "store/CaptureLocations.h"
#include "store/Database.h"
#include "store/Persistence.h"
#include "views/CapturePictures.h"
#include "views/CaptureViewer.h"
#include "views/DayListModel.h"
#include "views/MatchCount.h"
#include "views/PendingDeletion.h"
#include "views/SearchController.h"
#include "views/SliceListModel.h"
#include "views/StoreCaptures.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

using glintmere::DayListModel;
using glintmere::SliceListModel;

namespace {

QDateTime at(int secondsFromBase)
{
    return QDateTime::fromSecsSinceEpoch(1'700'000'000 + secondsFromBase);
}

QList<qint64> ids(const QAbstractItemModel &model)
{
    QList<qint64> result;
    for (int row = 0; row < model.rowCount(); ++row)
        result << model.index(row, 0).data(SliceListModel::SliceIdRole).toLongLong();
    return result;
}

// The segment frame a view's picture URL names, if it names one.
std::optional<glintmere::SegmentFrame> frameShown(const QUrl &picture)
{
    const QString prefix = QStringLiteral("image://capture/");
    return glintmere::CaptureLocations::segmentFrameOf(
        glintmere::locationOfPicture(picture.toString().mid(prefix.size())));
}

} // namespace

class TestCaptureModels : public QObject
{
    Q_OBJECT

private slots:
    // The image provider is handed what follows "image://capture/", decoded as Qt's
    // image loader decodes it; it must name the capture's own file and frame.
    void pictureUrlsNameTheirCapture_data()
    {
        QTest::addColumn<QUrl>("location");
        QTest::newRow("JPEG") << QUrl::fromLocalFile(
            QStringLiteral("/home/u/.local/share/Glintmere/captures/1772445000_1.jpg"));
        QTest::newRow("segment frame") << QUrl(QStringLiteral("file:///data/archive/2026-03-02T09_1.mp4#frame=14"));
        QTest::newRow("space and hash") << QUrl::fromLocalFile(QStringLiteral("/home/a b/#x/1_1.jpg"));
        QTest::newRow("percent and query") << QUrl::fromLocalFile(QStringLiteral("/home/50%25?x=1/1_1.jpg"));
        QTest::newRow("frame in a strange folder") << [] {
            QUrl url = QUrl::fromLocalFile(QStringLiteral("/home/a b/%41?/archive/s.mp4"));
            url.setFragment(QStringLiteral("frame=3"));
            return url;
        }();
    }

    void pictureUrlsNameTheirCapture()
    {
        QFETCH(QUrl, location);
        const QUrl picture = glintmere::pictureUrl(location);
        QCOMPARE(picture.scheme(), QStringLiteral("image"));
        QCOMPARE(picture.host(), QStringLiteral("capture"));
        const QString id = picture.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).mid(1);
        QCOMPARE(glintmere::locationOfPicture(id), location);
    }

    void headsEachDayWithItsFirstRow()
    {
        FakeCaptureStore store;
        store.addQuietly(QDateTime(QDate(2024, 3, 4), QTime(23, 59, 55)));
        store.addQuietly(QDateTime(QDate(2024, 3, 5), QTime(0, 0, 5)));
        SliceListModel model;
        model.setStore(&store);
        const auto startsDay = [&] {
            QList<bool> starts;
            for (int row = 0; row < model.rowCount(); ++row)
                starts << model.index(row, 0).data(SliceListModel::StartsDayRole).toBool();
            return starts;
        };
        QCOMPARE(startsDay(), (QList<bool> {true, true}));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        store.add(QDateTime(QDate(2024, 3, 5), QTime(0, 0, 10)));
        QCOMPARE(startsDay(), (QList<bool> {true, false, true}));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);

        // The row that takes a deleted day's first place is told it heads the day now:
        // the top row, and one in the middle of the list.
        const qint64 older = store.addQuietly(QDateTime(QDate(2024, 3, 4), QTime(23, 0)));
        model.setSearchText(QStringLiteral("x"));
        model.setSearchText(QString());
        QCOMPARE(startsDay(), (QList<bool> {true, false, true, false}));
        const auto toldToRedraw = [&](int row) {
            for (const QList<QVariant> &signal : changed) {
                const QList<int> roles = signal.at(2).value<QList<int>>();
                if (signal.at(0).toModelIndex().row() <= row && signal.at(1).toModelIndex().row() >= row
                    && (roles.isEmpty() || roles.contains(SliceListModel::StartsDayRole)))
                    return true;
            }
            return false;
        };
        changed.clear();
        QCOMPARE(store.deleteCapture(ids(model).at(0)), 1);
        QCOMPARE(startsDay(), (QList<bool> {true, true, false}));
        QVERIFY(toldToRedraw(0));
        changed.clear();
        QCOMPARE(store.deleteCapture(ids(model).at(1)), 1);
        QCOMPARE(startsDay(), (QList<bool> {true, true}));
        QCOMPARE(ids(model).at(1), older);
        QVERIFY(toldToRedraw(1));
    }

    void pagesThroughEveryCaptureNewestFirst()
    {
        FakeCaptureStore store;
        for (int i = 0; i < 120; ++i)
            store.addQuietly(at(i * 5));
        store.addQuietly(at(50)); // same second as capture 11: ties go by id
        // No QAbstractItemModelTester here: Qt 6.4's fetches every page itself
        // while it handles a reset.
        SliceListModel model;
        model.setStore(&store);

        QCOMPARE(model.rowCount(), SliceListModel::pageSize); // one page, not every row
        while (model.canFetchMore({}))
            model.fetchMore({});
        QCOMPARE(model.rowCount(), 121);
        const QList<qint64> shown = ids(model);
        QCOMPARE(QSet<qint64>(shown.cbegin(), shown.cend()).size(), 121);
        for (int row = 1; row < model.rowCount(); ++row) {
            const auto newer = model.index(row - 1, 0).data(SliceListModel::TimestampRole).toDateTime();
            QVERIFY(newer >= model.index(row, 0).data(SliceListModel::TimestampRole).toDateTime());
        }
        QCOMPARE(shown.indexOf(121), shown.indexOf(11) - 1);
    }

    void newCaptureComesInAtTheTopWhenItMatches_data()
    {
        QTest::addColumn<QString>("searchText");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<bool>("shown");
        QTest::newRow("no search") << QString() << QStringList() << true;
        QTest::newRow("matching search") << QStringLiteral("menu") << QStringList {QStringLiteral("Lunch MENU")}
                                         << true;
        QTest::newRow("other text") << QStringLiteral("menu") << QStringList {QStringLiteral("Invoice")} << false;
    }
    void newCaptureComesInAtTheTopWhenItMatches()
    {
        QFETCH(QString, searchText);
        QFETCH(QStringList, tags);
        QFETCH(bool, shown);
        FakeCaptureStore store;
        store.addQuietly(at(0), {QStringLiteral("menu of the day")});
        SliceListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setStore(&store);
        model.setSearchText(searchText);
        const int before = model.rowCount();

        const qint64 id = store.add(at(5), tags);
        QCOMPARE(model.rowCount(), before + (shown ? 1 : 0));
        QCOMPARE(ids(model).first() == id, shown);
    }

    void captureOlderThanTheLoadedPagesWaitsForItsPage()
    {
        FakeCaptureStore store;
        for (int i = 0; i < 60; ++i)
            store.addQuietly(at(1000 + i));
        SliceListModel model;
        model.setStore(&store);
        store.add(at(0)); // a late save of an old capture
        QCOMPARE(model.rowCount(), SliceListModel::pageSize);
        while (model.canFetchMore({}))
            model.fetchMore({});
        QCOMPARE(model.rowCount(), 61);
        QCOMPARE(ids(model).count(61), 1);
    }

    void searchTextReplacesTheRows()
    {
        FakeCaptureStore store;
        store.addQuietly(at(0), {QStringLiteral("Café menu")});
        store.addQuietly(at(5), {QStringLiteral("terminal")});
        SliceListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setStore(&store);
        model.setSearchText(QStringLiteral("MENU"));
        QCOMPARE(ids(model), QList<qint64> {1});
        model.setSearchText(QString());
        QCOMPARE(ids(model), (QList<qint64> {2, 1}));
    }

    // The list over the real store: the search text is data, matched inside words,
    // ignoring case and diacritics, used exactly as typed.
    void searchFindsWhatTheStoreHolds_data()
    {
        QTest::addColumn<QString>("searchText");
        QTest::addColumn<QStringList>("found"); // file names, newest first
        QTest::newRow("empty brings all back") << QString() << QStringList {"4.jpg", "3.jpg", "2.jpg", "1.jpg"};
        QTest::newRow("cafe finds Café") << QStringLiteral("cafe") << QStringList {"1.jpg"};
        QTest::newRow("MENU") << QStringLiteral("MENU") << QStringList {"1.jpg"};
        QTest::newRow("single space") << QStringLiteral(" ") << QStringList {"4.jpg", "3.jpg", "1.jpg"};
        QTest::newRow("inside a word") << QStringLiteral("rmin") << QStringList {"2.jpg"};
        QTest::newRow("quote and star") << QStringLiteral("\"a*") << QStringList {"4.jpg"};
        QTest::newRow("fts operators") << QStringLiteral("menu OR x") << QStringList {};
        QTest::newRow("percent") << QStringLiteral("100%") << QStringList {"3.jpg"};
        QTest::newRow("no match") << QStringLiteral("zebra") << QStringList {};
    }
    void searchFindsWhatTheStoreHolds()
    {
        QFETCH(QString, searchText);
        QFETCH(QStringList, found);
        TestEnvironment environment;
        glintmere::PersistenceController store(environment.home() + QStringLiteral("/search.sqlite"));
        const QList<glintmere::CaptureRecord> captures {
            {QUrl::fromLocalFile(QStringLiteral("/c/1.jpg")), 1'700'000'000, {QStringLiteral("Café menu")}},
            {QUrl::fromLocalFile(QStringLiteral("/c/2.jpg")), 1'700'000'005, {QStringLiteral("terminal")}},
            {QUrl::fromLocalFile(QStringLiteral("/c/3.jpg")), 1'700'000'010, {QStringLiteral("Battery 100% full")}},
            {QUrl::fromLocalFile(QStringLiteral("/c/4.jpg")), 1'700'000'015, {QStringLiteral("say \"a*b\"")}},
        };
        QVERIFY(store.container().writeCaptures(captures).ok());
        glintmere::StoreCaptures source(store);
        SliceListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setStore(&source);
        model.setSearchText(QStringLiteral("something else first"));
        model.setSearchText(searchText);
        QStringList shown;
        for (int row = 0; row < model.rowCount(); ++row)
            shown << model.index(row, 0).data(SliceListModel::ImageUrlRole).toUrl().fileName();
        QCOMPARE(shown, found);
    }

    void printsTheTagsOfARow_data()
    {
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<StdoutCapture::Target>("target");
        QTest::addColumn<QString>("line");
        const QStringList two {QStringLiteral("Hello"), QStringLiteral("World")};
        // A journal (a file, a pipe) outlives the captures: it gets a count, never the text.
        QTest::newRow("two, terminal") << two << StdoutCapture::Target::Terminal
                                       << QStringLiteral("Tags are: Hello World");
        QTest::newRow("two, journal") << two << StdoutCapture::Target::File << QStringLiteral("Tags are: 2 lines");
        QTest::newRow("one, journal") << QStringList {two[0]} << StdoutCapture::Target::File
                                      << QStringLiteral("Tags are: 1 line");
        QTest::newRow("none, terminal") << QStringList() << StdoutCapture::Target::Terminal
                                        << QStringLiteral("Tags are: ");
        QTest::newRow("none, journal") << QStringList() << StdoutCapture::Target::File
                                       << QStringLiteral("Tags are: 0 lines");
    }
    void printsTheTagsOfARow()
    {
        QFETCH(QStringList, tags);
        QFETCH(StdoutCapture::Target, target);
        QFETCH(QString, line);
        FakeCaptureStore store;
        const qint64 id = store.addQuietly(at(0), tags);
        SliceListModel model;
        model.setStore(&store);
        StdoutCapture out(target);
        model.printTags(id);
        QCOMPARE(out.lines(), QStringList {line});
    }

    // A store whose reads fail: the models keep what they show, stop asking for
    // more and say why; the list and the gallery alike.
    void failedReadsKeepTheShownRows_data()
    {
        QTest::addColumn<bool>("days");
        QTest::newRow("captures") << false;
        QTest::newRow("days") << true;
    }
    void failedReadsKeepTheShownRows()
    {
        QFETCH(bool, days);
        FakeCaptureStore store;
        for (int i = 0; i < 80; ++i)
            store.addQuietly(at(i * 86400), {QStringLiteral("menu")});
        std::unique_ptr<glintmere::PagedCaptureModel> model;
        if (days)
            model = std::make_unique<DayListModel>();
        else
            model = std::make_unique<SliceListModel>();
        // No QAbstractItemModelTester: Qt 6.4's fetches every page during a reset.
        model->setStore(&store);
        const int shown = model->rowCount();
        QVERIFY(shown > 0);
        QVERIFY(model->canFetchMore({}));

        store.setReadError(QStringLiteral("database disk image is malformed"));
        const QRegularExpression warning(QStringLiteral("database disk image is malformed"));
        QTest::ignoreMessage(QtWarningMsg, warning);
        model->fetchMore({});
        QCOMPARE(model->rowCount(), shown);
        QVERIFY(!model->canFetchMore({})); // no view asks again and again

        QTest::ignoreMessage(QtWarningMsg, warning);
        model->setSearchText(QStringLiteral("men"));
        QCOMPARE(model->rowCount(), shown);

        QTest::ignoreMessage(QtWarningMsg, warning);
        store.add(at(100 * 86400), {QStringLiteral("menu")});
        QCOMPARE(model->rowCount(), shown);

        // Once the store reads again, the next search reads afresh.
        store.setReadError({});
        model->setSearchText(QStringLiteral("menu"));
        QVERIFY(model->rowCount() > 0);
        QVERIFY(model->canFetchMore({}));
    }

    void tagsThatCannotBeReadPrintNoLine()
    {
        FakeCaptureStore store;
        const qint64 id = store.addQuietly(at(0), {QStringLiteral("Hello")});
        SliceListModel model;
        model.setStore(&store);
        store.setReadError(QStringLiteral("disk I/O error"));
        StdoutCapture out;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("disk I/O error")));
        model.printTags(id);
        QVERIFY(out.lines().isEmpty()); // never "Tags are: " for a capture with lines
    }

    // The count beside the search field: exact up to the cap, "1,000+" above it, and
    // the message of an empty result quoting the text safely.
    void countsASearchUpToTheCap_data()
    {
        QTest::addColumn<int>("matching");
        QTest::addColumn<QString>("countText");
        QTest::newRow("none") << 0 << QStringLiteral("0 captures");
        QTest::newRow("one") << 1 << QStringLiteral("1 capture");
        QTest::newRow("some") << 37 << QStringLiteral("37 captures");
        QTest::newRow("at the cap") << glintmere::MatchCount::cap << QStringLiteral("1,000 captures");
        QTest::newRow("past the cap") << glintmere::MatchCount::cap + 1 << QStringLiteral("1,000+ captures");
    }

    void countsASearchUpToTheCap()
    {
        QFETCH(int, matching);
        QFETCH(QString, countText);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        FakeCaptureStore store;
        for (int i = 0; i < matching; ++i)
            store.addQuietly(at(i * 5), {QStringLiteral("Invoice %1").arg(i)});
        store.addQuietly(at(-5), {QStringLiteral("Other")});
        glintmere::MatchCount count;
        count.setStore(&store);
        count.setSearchText(QStringLiteral("invoice"));
        QCOMPARE(count.countText(), QString()); // not counted yet
        QTRY_COMPARE(count.countText(), countText);

        // A new match is counted; without a search there is no count.
        store.add(at(matching * 5), {QStringLiteral("invoice")});
        QTRY_COMPARE(count.count(), qMin(matching + 1, glintmere::MatchCount::cap + 1));
        count.setSearchText(QString());
        count.recount();
        QCOMPARE(count.countText(), QString());
    }

    void emptyResultQuotesTheSearch_data()
    {
        QTest::addColumn<QString>("searchText");
        QTest::addColumn<QString>("message");
        QTest::newRow("plain") << QStringLiteral("zebra") << QStringLiteral("No capture holds \u201czebra\u201d.");
        QTest::newRow("markup stays text")
            << QStringLiteral("<b>x</b>") << QStringLiteral("No capture holds \u201c<b>x</b>\u201d.");
        QTest::newRow("controls and reordering written out")
            << QStringLiteral("a\tb\u202Ec") << QStringLiteral("No capture holds \u201ca\\x09b\\u{202E}c\u201d.");
        QTest::newRow("an app alone") << QStringLiteral("app:nope")
                                      << QStringLiteral("No capture of an app named \u201cnope\u201d.");
        QTest::newRow("an app and a text") << QStringLiteral("zebra app:\"No\tPe\"")
                                           << QStringLiteral("No capture of an app named \u201cNo\\x09Pe\u201d holds "
                                                             "\u201czebra\u201d.");
        QTest::newRow("long text cut") << QString(200, QLatin1Char('w'))
                                       << QStringLiteral("No capture holds \u201c%1\u2026\u201d.")
                                              .arg(QString(glintmere::MatchCount::shownTextLength, QLatin1Char('w')));
        QTest::newRow("cut between a surrogate pair")
            << QString(glintmere::MatchCount::shownTextLength - 1, QLatin1Char('w')) + QStringLiteral("\U0001F600!")
            << QStringLiteral("No capture holds \u201c%1\u2026\u201d.")
                   .arg(QString(glintmere::MatchCount::shownTextLength - 1, QLatin1Char('w')));
    }

    void emptyResultQuotesTheSearch()
    {
        QFETCH(QString, searchText);
        QFETCH(QString, message);
        glintmere::MatchCount count;
        count.setSearchText(searchText);
        QCOMPARE(count.emptyMessage(), message);
    }

    // "Movie exported to" is a reminder, not a fixture of the window: it goes by itself.
    void exportSubtitleGoesAfterAWhile()
    {
        glintmere::SearchController controller;
        controller.setSubtitleLifetime(20);
        glintmere::AppEvents::defaultCenter().post(
            glintmere::AppEvents::urlForMovieCreated, QUrl::fromLocalFile(QStringLiteral("/tmp/fancy_export.mov")));
        QTRY_VERIFY(controller.subtitle().startsWith(QStringLiteral("Movie exported to: ")));
        QVERIFY(controller.windowTitle().endsWith(QStringLiteral(" \u2014 Glintmere")));
        QTRY_COMPARE(controller.subtitle(), QString());
        QCOMPARE(controller.windowTitle(), QStringLiteral("Live View \u2014 Glintmere"));
    }

    void daysAreLocalCalendarDaysNewestFirst()
    {
        // Captures either side of local midnight, across the autumn clock change.
        qputenv("TZ", "Europe/Berlin");
        const QTimeZone berlin("Europe/Berlin");
        FakeCaptureStore store;
        store.addQuietly(QDateTime(QDate(2023, 10, 28), QTime(23, 59, 59), berlin));
        store.addQuietly(QDateTime(QDate(2023, 10, 29), QTime(0, 0, 1), berlin));
        store.addQuietly(QDateTime(QDate(2023, 10, 29), QTime(23, 0), berlin));
        store.addQuietly(QDateTime(QDate(2023, 10, 30), QTime(0, 30), berlin));
        DayListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setStore(&store);

        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.index(0, 0).data(DayListModel::DayStartRole).toDateTime().date(), QDate(2023, 10, 30));
        QCOMPARE(model.index(1, 0).data(DayListModel::CaptureCountRole).toInt(), 2);
        QCOMPARE(model.index(1, 0).data(DayListModel::NewestSliceIdRole).toLongLong(), 3);
        QCOMPARE(model.index(2, 0).data(DayListModel::DayStartRole).toDateTime().time(), QTime(0, 0));
        qunsetenv("TZ");
    }

    void dayOfANewCaptureIsCountedOrAdded()
    {
        FakeCaptureStore store;
        const QDate today = QDate::currentDate();
        store.addQuietly(QDateTime(today.addDays(-1), QTime(12, 0)));
        DayListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setStore(&store);
        QCOMPARE(model.rowCount(), 1);

        store.add(QDateTime(today, QTime(9, 0)));
        QCOMPARE(model.rowCount(), 2);
        const qint64 newest = store.add(QDateTime(today, QTime(9, 5)));
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.index(0, 0).data(DayListModel::CaptureCountRole).toInt(), 2);
        QCOMPARE(model.index(0, 0).data(DayListModel::NewestSliceIdRole).toLongLong(), newest);
    }

    // The picker's app and the app: word narrow the list and the gallery's counts; rows
    // show the window's app and title escaped; the picker's apps follow the record.
    void appFilterNarrowsTheViews()
    {
        TestEnvironment environment;
        glintmere::PersistenceController store(environment.home() + QStringLiteral("/apps.sqlite"));
        const QDate today = QDate::currentDate();
        QList<glintmere::CaptureRecord> captures;
        for (int day = 1; day >= 0; --day) {
            for (int i = 0; i < 4; ++i) {
                const qint64 second = QDateTime(today.addDays(-day), QTime(10, i)).toSecsSinceEpoch();
                captures << glintmere::CaptureRecord {QUrl::fromLocalFile(QStringLiteral("/c/%1.jpg").arg(second)),
                    second, {QStringLiteral("quarterly report")}};
                if (i % 2 == 0)
                    captures.last().window = {"Navigator", "firefox", QStringLiteral("Report\x1b[2J\tday %1").arg(day)};
                else if (i == 1)
                    captures.last().window = {"xterm", "XTerm", "~"};
            }
        }
        QVERIFY(store.container().writeCaptures(captures).ok());
        glintmere::StoreCaptures source(store);
        QCOMPARE(source.appNames(), QStringList({"firefox", "XTerm"}));
        glintmere::SearchController controller;
        SliceListModel list;
        DayListModel days;
        QAbstractItemModelTester listTester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester daysTester(&days, QAbstractItemModelTester::FailureReportingMode::QtTest);
        list.setStore(&source);
        days.setStore(&source);
        const auto search = [&](const QString &typed, const QString &app) {
            StdoutCapture quiet;
            controller.applySearchText(typed);
            controller.setAppFilter(app);
            list.setSearchText(controller.query());
            days.setSearchText(controller.query());
        };

        search(QStringLiteral("report"), QStringLiteral("firefox"));
        QCOMPARE(list.rowCount(), 4);
        QCOMPARE(days.rowCount(), 2);
        QCOMPARE(days.index(0, 0).data(DayListModel::CaptureCountRole).toInt(), 2);
        const QModelIndex newest = list.index(0, 0);
        QCOMPARE(newest.data(SliceListModel::AppNameRole).toString(), QStringLiteral("firefox"));
        QCOMPARE(newest.data(SliceListModel::WindowTitleRole).toString(), QStringLiteral("Report\\x1b[2J\\x09day 0"));

        // The typed app goes before the picker's; a day bound narrows the days.
        search(QStringLiteral("app:xterm report from:") + today.toString(Qt::ISODate), QStringLiteral("firefox"));
        QCOMPARE(list.rowCount(), 1);
        QCOMPARE(days.rowCount(), 1);
        QCOMPARE(list.index(0, 0).data(SliceListModel::AppNameRole).toString(), QStringLiteral("XTerm"));
        // Every capture of an app; an app the record lacks shows nothing, and no error.
        search(QString(), QStringLiteral("XTerm"));
        QCOMPARE(list.rowCount(), 2);
        search(QStringLiteral("report app:nothing"), QString());
        QCOMPARE(list.rowCount(), 0);
        QCOMPARE(days.rowCount(), 0);
        search(QString(), QString());
        QCOMPARE(list.rowCount(), 8);
        QCOMPARE(list.index(0, 0).data(SliceListModel::WindowTitleRole).toString(), QString()); // 10:03, none known

        // A new app reaches the picker with its first capture.
        QSignalSpy appsChanged(&source, &glintmere::CaptureStore::appNamesChanged);
        {
            StdoutCapture quiet;
            QVERIFY(store.saveCapture(QUrl::fromLocalFile("/c/new.jpg"),
                glintmere::MediaTime::make(QDateTime(today, QTime(11, 0)).toSecsSinceEpoch(), 1), {}, false,
                {"code", "Code", "main.cpp"}));
        }
        QCOMPARE(appsChanged.size(), 1);
        QCOMPARE(source.appNames(), QStringList({"Code", "firefox", "XTerm"}));
    }

    // The monitor picker names the record's monitors, in order, and follows a new one.
    void monitorChoicesFollowTheRecord()
    {
        TestEnvironment environment;
        glintmere::PersistenceController store(environment.home() + QStringLiteral("/monitors.sqlite"));
        const qint64 second = QDateTime(QDate::currentDate(), QTime(9, 0)).toSecsSinceEpoch();
        QList<glintmere::CaptureRecord> captures;
        for (const int monitor : {3, 1}) {
            captures << glintmere::CaptureRecord {
                QUrl::fromLocalFile(QStringLiteral("/c/%1_%2.jpg").arg(second).arg(monitor)), second, {}};
            captures.last().monitor = monitor;
        }
        QVERIFY(store.container().writeCaptures(captures).ok());
        glintmere::StoreCaptures source(store);
        QCOMPARE(source.monitorChoices(), QStringList({"All monitors", "Monitor 1", "Monitor 3"}));

        QSignalSpy changed(&source, &glintmere::CaptureStore::monitorNumbersChanged);
        {
            StdoutCapture quiet;
            QVERIFY(store.saveCapture(
                QUrl::fromLocalFile("/c/new_2.jpg"), glintmere::MediaTime::make(second + 60, 1), {}, false, {}, 2));
        }
        QCOMPARE(changed.size(), 1);
        QCOMPARE(source.monitorChoices(), QStringList({"All monitors", "Monitor 1", "Monitor 2", "Monitor 3"}));
    }

    // Deletions reach both views at once: the list loses exactly the deleted rows,
    // the gallery recounts the days they were in and drops a day left empty, with or
    // without a search.
    void deletedCapturesLeaveTheViews_data()
    {
        QTest::addColumn<QString>("searchText");
        QTest::newRow("no search") << QString();
        QTest::newRow("search") << QStringLiteral("report");
        QTest::newRow("short search") << QStringLiteral("rt");
    }
    void deletedCapturesLeaveTheViews()
    {
        QFETCH(QString, searchText);
        TestEnvironment environment;
        glintmere::PersistenceController store(environment.home() + QStringLiteral("/delete.sqlite"));
        const QDate today = QDate::currentDate();
        QList<glintmere::CaptureRecord> captures;
        for (int day = 2; day >= 0; --day) {
            for (int i = 0; i < 3; ++i) {
                const qint64 second = QDateTime(today.addDays(-day), QTime(10, i)).toSecsSinceEpoch();
                captures << glintmere::CaptureRecord {QUrl::fromLocalFile(QStringLiteral("/c/%1.jpg").arg(second)),
                    second, {QStringLiteral("quarterly report")}};
            }
        }
        QVERIFY(store.container().writeCaptures(captures).ok());
        glintmere::StoreCaptures source(store);
        SliceListModel list;
        DayListModel days;
        QAbstractItemModelTester listTester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester daysTester(&days, QAbstractItemModelTester::FailureReportingMode::QtTest);
        list.setSearchText(searchText);
        days.setSearchText(searchText);
        list.setStore(&source);
        days.setStore(&source);
        QCOMPARE(list.rowCount(), 9);
        QCOMPARE(days.rowCount(), 3);

        StdoutCapture quiet;
        // The newest capture of yesterday.
        const qint64 yesterdaysNewest = days.index(1, 0).data(DayListModel::NewestSliceIdRole).toLongLong();
        QVERIFY(source.deleteCapture(yesterdaysNewest));
        QCOMPARE(list.rowCount(), 8);
        QVERIFY(!ids(list).contains(yesterdaysNewest));
        QCOMPARE(days.index(1, 0).data(DayListModel::CaptureCountRole).toInt(), 2);
        QVERIFY(days.index(1, 0).data(DayListModel::NewestSliceIdRole).toLongLong() != yesterdaysNewest);

        // The whole of yesterday (the capture before is deleted for good now), and back.
        const QList<qint64> beforeDay = ids(list);
        QVERIFY(source.deleteDay(QDateTime(today.addDays(-1), QTime(0, 0))));
        QCOMPARE(list.rowCount(), 6);
        QCOMPARE(days.rowCount(), 2);
        QCOMPARE(days.index(1, 0).data(DayListModel::DayStartRole).toDateTime().date(), today.addDays(-2));
        source.deletion()->undo();
        QCOMPARE(ids(list), beforeDay);
        QCOMPARE(days.rowCount(), 3);
        QCOMPARE(days.index(1, 0).data(DayListModel::CaptureCountRole).toInt(), 2);
        // One row between others comes back between them.
        QVERIFY(source.deleteCapture(beforeDay.at(4)));
        QCOMPARE(list.rowCount(), 7);
        source.deletion()->undo();
        QCOMPARE(ids(list), beforeDay);

        QVERIFY(source.deleteDay(QDateTime(today.addDays(-1), QTime(0, 0))));
        source.deletion()->carryOut();
        QCOMPARE(list.rowCount(), 6);
        QCOMPARE(days.rowCount(), 2);

        // A new view, as after a new search, reads the same.
        SliceListModel fresh;
        fresh.setSearchText(searchText);
        fresh.setStore(&source);
        QCOMPARE(ids(fresh), ids(list));
    }

    // Archiving in the background removes the JPEGs that the views show: the list, the
    // gallery and an open viewer (with the pictures it decodes ahead) draw the rows from
    // their frames once they are moved, without a new search.
    void archivedRowsShowTheirFrames()
    {
        TestEnvironment environment;
        const QString path = environment.home() + QStringLiteral("/moved.sqlite");
        glintmere::PersistenceController store(path);
        const glintmere::CaptureLocations locations(path);
        QVERIFY(QDir().mkpath(locations.capturesDirectory()));
        const QDate day = QDate::currentDate().addDays(-2);
        QList<glintmere::CaptureRecord> captures;
        for (int i = 0; i < 3; ++i) {
            const qint64 second = QDateTime(day, QTime(10, i)).toSecsSinceEpoch();
            const QString file = locations.capturesDirectory() + QStringLiteral("/%1_1.jpg").arg(second);
            QImage image(160, 120, QImage::Format_RGB32);
            image.fill(QColor(20 + 80 * i, 120, 200));
            QVERIFY(image.save(file, "JPG", 90));
            captures << glintmere::CaptureRecord {QUrl::fromLocalFile(file), second, {QStringLiteral("moved")}};
        }
        QVERIFY(store.container().writeCaptures(captures).ok());
        glintmere::StoreCaptures source(store);
        SliceListModel list;
        DayListModel days;
        glintmere::CaptureViewer viewer;
        list.setStore(&source);
        days.setStore(&source);
        viewer.setStore(&source);
        QCOMPARE(list.rowCount(), 3);
        viewer.open(list.sliceIdAt(1));
        QVERIFY(!frameShown(viewer.imageUrl()));
        QSignalSpy listChanged(&list, &QAbstractItemModel::dataChanged);

        store.startBackgroundArchiving(0);
        glintmere::BackgroundArchive *archive = store.backgroundArchive();
        QVERIFY(archive);
        archive->setIdleCheck([] { return true; });
        archive->request();
        const auto pass = archive->waitForPasses();
        QVERIFY2(pass.summary, qPrintable(pass.error));
        QCOMPARE(pass.summary->archived, 3);
        QVERIFY(QDir(locations.capturesDirectory()).isEmpty());

        QTRY_VERIFY(!listChanged.isEmpty());
        for (int row = 0; row < list.rowCount(); ++row) {
            const auto frame = frameShown(list.index(row, 0).data(SliceListModel::ImageUrlRole).toUrl());
            QVERIFY2(frame && QFileInfo::exists(frame->file), qPrintable(QString::number(row)));
        }
        QVERIFY(frameShown(days.index(0, 0).data(DayListModel::ImageUrlRole).toUrl()));
        QVERIFY(frameShown(viewer.imageUrl()));
        for (const QUrl &slot : viewer.decodeSlots()) {
            if (!slot.isEmpty())
                QVERIFY2(frameShown(slot), qPrintable(slot.toString()));
        }

        // "Open image" hands the desktop a picture of the frame, not "….mp4#frame=N":
        // a private JPEG of the capture's size, gone when the viewer goes.
        FakeOpener opener(environment.home());
        QString handed;
        {
            glintmere::CaptureViewer opening;
            opening.setStore(&source);
            opening.open(list.sliceIdAt(1));
            opening.openImage();
            QTRY_COMPARE(opener.handed().size(), 1);
            handed = opener.handed().first();
            QCOMPARE(opening.actionProblem(), QString());
            QVERIFY2(handed.startsWith(environment.home() + QStringLiteral("/runtime/")), qPrintable(handed));
            const qint64 second = QDateTime(day, QTime(10, 1)).toSecsSinceEpoch();
            QCOMPARE(QFileInfo(handed).fileName(), QStringLiteral("%1_1.jpg").arg(second));
            const QImage picture(handed);
            QCOMPARE(picture.size(), QSize(160, 120));
            QCOMPARE(QFileInfo(handed).permissions(),
                QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
            QCOMPARE(QFileInfo(QFileInfo(handed).absolutePath()).permissions(),
                QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser
                    | QFile::ExeUser);

            // Without a file manager service, "Show in folder" opens the segment's folder.
            opening.showInFolder();
            QTRY_COMPARE(opener.handed().size(), 2);
            QCOMPARE(QFileInfo(opener.handed().last()), QFileInfo(locations.archiveDirectory()));

            // No program for it: the viewer says so, and shows no reason once it has moved on.
            opener.setExitCode(3);
            opening.openImage();
            QTRY_VERIFY(!opening.actionProblem().isEmpty());
            QVERIFY2(opening.actionProblem().contains(QStringLiteral("no program on this computer opens")),
                qPrintable(opening.actionProblem()));
            opening.step(1);
            QCOMPARE(opening.actionProblem(), QString());
        }
        QVERIFY(!QFileInfo::exists(handed));
    }
};

QTEST_GUILESS_MAIN(TestCaptureModels)
#include "tst_capturemodels.moc"
