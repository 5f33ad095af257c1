#include "views/ViewsLog.h"

namespace glintmere {

Q_LOGGING_CATEGORY(lcViews, "glintmere.ui")

} // namespace glintmere
