#pragma once

#include <QProcessEnvironment>
#include <QString>

// The glintmere executable of this build, as ctest names its folder.
QString glintmereProgram();

// The system's environment with HOME and the XDG data, config and runtime folders
// inside `home`, so that the program sees only the store and settings a test put there.
QProcessEnvironment privateHomeEnvironment(const QString &home);
