#include "app/CommandLine.h"
#include "app/ProcessSetup.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(GlintmerePlugin)

int main(int argc, char **argv)
{
    glintmere::ensureSingleThreadedOcr(argv);
    glintmere::keepHeapSmall();
    return glintmere::runCommandLine(argc, argv);
}
