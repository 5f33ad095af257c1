#pragma once

#include <QLoggingCategory>

// Diagnostics of screen grabbing and capture files (not the fixed console lines).
Q_DECLARE_LOGGING_CATEGORY(lcCapture)
