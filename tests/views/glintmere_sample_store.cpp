// Fills a data directory with captures of generated screens for screenshots and
// manual looks: `glintmere_sample_store DATA_DIR DAYS`. Each day gets a few captures,
// JPEGs of text with the recognised lines stored as their tags.
#include "store/Database.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

namespace {

const QStringList screens[] = {
    {QStringLiteral("Quarterly harbour report"), QStringLiteral("Revenue by region"), QStringLiteral("Draft v3")},
    {QStringLiteral("Café menu"), QStringLiteral("Soup of the day"), QStringLiteral("Lemon tart")},
    {QStringLiteral("Terminal"), QStringLiteral("make -j2 glintmere"), QStringLiteral("All tests passed")},
    {QStringLiteral("Inbox (3)"), QStringLiteral("Lighthouse budget 2026"), QStringLiteral("Re: ferry timetable")},
};

// The window in front on each screen.
const glintmere::CaptureWindow windows[] = {
    {QStringLiteral("libreoffice"), QStringLiteral("libreoffice-calc"),
        QStringLiteral("Quarterly harbour report.ods — LibreOffice Calc")},
    {QStringLiteral("Navigator"), QStringLiteral("firefox"), QStringLiteral("Café menu — Mozilla Firefox")},
    {QStringLiteral("gnome-terminal-server"), QStringLiteral("Gnome-terminal"), QStringLiteral("~/src/glintmere")},
    {QStringLiteral("Mail"), QStringLiteral("thunderbird"), QStringLiteral("Inbox - Mozilla Thunderbird")},
};

const QColor backgrounds[] = {QColor(236, 240, 246), QColor(250, 243, 230), QColor(30, 34, 40), QColor(242, 246, 240)};

// Draws a screen; `boxes` gets where each of its lines lies, as recognition stores it.
QImage drawScreen(int which, const QDateTime &time, QList<QRect> &boxes)
{
    QImage image(1600, 1000, QImage::Format_RGB32);
    image.fill(backgrounds[which]);
    QPainter painter(&image);
    const QColor ink = which == 2 ? QColor(220, 230, 220) : QColor(25, 30, 40);
    painter.fillRect(0, 0, 1600, 56, which == 2 ? QColor(60, 64, 72) : QColor(210, 216, 226));
    painter.setPen(ink);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(26);
    painter.setFont(font);
    painter.drawText(24, 38, time.toString(QStringLiteral("dddd d MMMM yyyy, HH:mm:ss")));
    font.setPixelSize(64);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    int y = 220;
    for (const QString &line : screens[which]) {
        painter.drawText(120, y, line);
        boxes << metrics.tightBoundingRect(line).translated(120, y);
        y += 150;
    }
    painter.fillRect(120, 720, 900, 24, ink.lighter(180));
    painter.fillRect(120, 770, 700, 24, ink.lighter(180));
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: glintmere_sample_store DATA_DIR DAYS\n", stderr);
        return 2;
    }
    const QString dataDir = QString::fromLocal8Bit(argv[1]);
    const int days = QString::fromLocal8Bit(argv[2]).toInt();
    QDir().mkpath(dataDir + QStringLiteral("/captures"));
    auto database = glintmere::Database::open(dataDir + QStringLiteral("/Glintmere.sqlite"));
    if (!database) {
        std::fprintf(stderr, "glintmere_sample_store: %s\n", qPrintable(database.error()));
        return 1;
    }
    QList<glintmere::CaptureRecord> captures;
    const QDate today = QDate::currentDate();
    for (int day = days; day >= 1; --day) {
        const int perDay = 1 + (day * 7) % 5;
        for (int k = 0; k < perDay; ++k) {
            const QDateTime time(today.addDays(-day), QTime(9 + k * 2, 15, 5 * k));
            const int which = (day + k) % 4;
            const QString path = dataDir + QStringLiteral("/captures/%1_1.jpg").arg(time.toSecsSinceEpoch());
            QList<QRect> boxes;
            drawScreen(which, time, boxes).save(path, "JPEG", 85);
            captures.append(
                {QUrl::fromLocalFile(path), time.toSecsSinceEpoch(), screens[which], boxes, false, windows[which]});
        }
    }
    const auto written = database.value()->writeCaptures(captures);
    if (!written) {
        std::fprintf(stderr, "glintmere_sample_store: %s\n", qPrintable(written.error()));
        return 1;
    }
    std::printf("%lld captures over %d days in %s\n", qlonglong(captures.size()), days, qPrintable(dataDir));
    return 0;
}
