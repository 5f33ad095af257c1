// A window with known content for tests and benchmarks that grab an X screen:
//   show_text_window --rect X,Y,WxH [--font-size PX] [--count-every MS] [--image FILE] [--title T] [LINE ...]
// (Not --geometry: QGuiApplication takes the X11 -geometry option for itself.)
// Shows the lines black on white in DejaVu Sans, or the image at its own size, in a
// frameless window at exactly that place. Prints "ready" once the server has the
// first frame, then stays until it is killed. With --count-every, a last line
// "Count N" changes every MS milliseconds: a screen that is never the same twice.
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRasterWindow>
#include <QRegularExpression>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

namespace {

class ContentWindow : public QRasterWindow
{
public:
    ContentWindow(QStringList lines, int fontPixelSize, QImage image)
        : m_lines(std::move(lines))
        , m_fontPixelSize(fontPixelSize)
        , m_image(std::move(image))
    {
        setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    }

    void countEvery(int intervalMs)
    {
        m_lines.append(QStringLiteral("Count 0"));
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            m_lines.last() = QStringLiteral("Count %1").arg(++m_count);
            update();
        });
        timer->start(intervalMs);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), Qt::white);
        if (!m_image.isNull()) {
            painter.drawImage(QPoint(0, 0), m_image);
        } else {
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(m_fontPixelSize);
            painter.setFont(font);
            painter.setPen(Qt::black);
            const int lineHeight = QFontMetrics(font).lineSpacing();
            int y = m_fontPixelSize / 2 + QFontMetrics(font).ascent();
            for (const QString &line : m_lines) {
                painter.drawText(m_fontPixelSize / 2, y, line);
                y += lineHeight;
            }
        }
        if (!m_announced) {
            m_announced = true;
            // The frame is flushed to the server after paintEvent returns.
            QTimer::singleShot(0, this, &ContentWindow::announce);
        }
    }

private:
    void announce()
    {
        // A round trip makes sure the server has drawn every request sent so far,
        // so a grab by another client that starts after "ready" sees the content.
        if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            xcb_connection_t *connection = x11->connection();
            std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        }
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
    }

    QStringList m_lines;
    int m_fontPixelSize;
    QImage m_image;
    bool m_announced = false;
    int m_count = 0;
};

} // namespace

int main(int argc, char **argv)
{
    // Pixels must land one to one on the screen.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QGuiApplication app(argc, argv);

    QCommandLineParser parser;
    const QCommandLineOption geometryOption(QStringLiteral("rect"), QStringLiteral("X,Y,WxH"), QStringLiteral("rect"));
    const QCommandLineOption fontOption(
        QStringLiteral("font-size"), QStringLiteral("pixels"), QStringLiteral("px"), QStringLiteral("48"));
    const QCommandLineOption imageOption(QStringLiteral("image"), QStringLiteral("image file"), QStringLiteral("file"));
    const QCommandLineOption countOption(
        QStringLiteral("count-every"), QStringLiteral("milliseconds"), QStringLiteral("ms"));
    const QCommandLineOption titleOption(
        QStringLiteral("title"), QStringLiteral("window title"), QStringLiteral("title"));
    parser.addOptions({geometryOption, fontOption, imageOption, countOption, titleOption});
    parser.addPositionalArgument(QStringLiteral("lines"), QStringLiteral("lines of text"));
    parser.process(app);

    const auto match
        = QRegularExpression(QStringLiteral("^(-?\\d+),(-?\\d+),(\\d+)x(\\d+)$")).match(parser.value(geometryOption));
    if (!match.hasMatch()) {
        std::fputs("show_text_window: --rect X,Y,WxH is required\n", stderr);
        return 2;
    }
    const QRect geometry(
        match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(), match.captured(4).toInt());

    QImage image;
    if (parser.isSet(imageOption) && !image.load(parser.value(imageOption))) {
        std::fprintf(stderr, "show_text_window: cannot read %s\n", qPrintable(parser.value(imageOption)));
        return 2;
    }

    ContentWindow window(parser.positionalArguments(), parser.value(fontOption).toInt(), image);
    if (parser.isSet(countOption))
        window.countEvery(qMax(1, parser.value(countOption).toInt()));
    window.setGeometry(geometry);
    if (parser.isSet(titleOption))
        window.setTitle(parser.value(titleOption));
    window.show();
    return app.exec();
}
