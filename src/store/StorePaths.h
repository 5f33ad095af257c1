#pragma once

#include "core/Expected.h"

#include <QString>

namespace glintmere {

// <AppDataLocation>/Glintmere.sqlite, with its folder created and made private to this
// user (0700). Fails, saying why, when there is no data folder or it cannot be made so.
Expected<QString> defaultStorePath();

} // namespace glintmere
