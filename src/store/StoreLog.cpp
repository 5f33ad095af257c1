#include "store/StoreLog.h"

namespace glintmere {

Q_LOGGING_CATEGORY(lcStore, "glintmere.store")

} // namespace glintmere
