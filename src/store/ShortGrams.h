#pragma once

#include <QSet>
#include <QString>

namespace glintmere {

// The distinct 1- and 2-code-point grams of one folded line, each packed into one
// number (two 21-bit code points), so that a capture's few hundred grams cost no strings.
void collectShortGrams(const QString &folded, QSet<quint64> &grams);

// The text a packed gram stands for, as short_gram stores it.
QString gramText(quint64 gram);

} // namespace glintmere
