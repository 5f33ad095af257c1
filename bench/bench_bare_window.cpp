// The floor bench_memory.sh measures the program against: a Qt Quick window of the
// program's size with a line of text, drawn by the same software renderer, and
// nothing else (no store, no recognition, no pictures). Runs until it is ended.

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQmlApplicationEngine engine;
    engine.loadData(QByteArrayLiteral("import QtQuick\n"
                                      "Window {\n"
                                      "    width: 1100; height: 760; visible: true; title: \"Bare Window\"\n"
                                      "    Text { anchors.centerIn: parent; text: \"A bare Qt Quick window\" }\n"
                                      "}\n"));
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
