#include "FakeCaptureStore.h"
#include "ViewTestProbe.h"
#include "app/MainWindow.h"
#include "views/CapturePictures.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

#include <vector>

Q_IMPORT_QML_PLUGIN(GlintmerePlugin)

// Runs the QML test cases in qml/ against the Glintmere module, with a test store
// and a probe for events and console lines.
class ViewTestSetup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable() { glintmere::prepareWindowLook(); }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->addImageProvider(
            QLatin1String(glintmere::CapturePictureProvider::name), new glintmere::CapturePictureProvider);
        qmlRegisterType<FakeCaptureStore>("GlintmereTest", 1, 0, "FakeCaptureStore");
        qmlRegisterSingletonType<ViewTestProbe>(
            "GlintmereTest", 1, 0, "Probe", [](QQmlEngine *engine, QJSEngine *) { return new ViewTestProbe(engine); });
    }
};

int main(int argc, char **argv)
{
    // The results go to standard error: the tests read the program's console lines
    // from standard output.
    std::vector<char *> args(argv, argv + argc);
    char output[] = "-o";
    char target[] = "/dev/stderr,txt";
    args.insert(args.begin() + 1, {output, target});
    QTEST_SET_MAIN_SOURCE_PATH
    ViewTestSetup setup;
    return quick_test_main_with_setup(int(args.size()), args.data(), "qmlviews", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "tst_qmlviews.moc"
