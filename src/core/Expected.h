#pragma once

#include <QString>

#include <optional>
#include <type_traits>
#include <utility>

namespace glintmere {

// A value or the text of the error that prevented it; errors stay values at the
// boundary of a layer instead of crossing it as exceptions.
template <typename T> class Expected
{
public:
    // Explicit for a text result, so that an error text can never turn into a success
    // by a plain `return message;`: failures are made with failure() only.
    explicit(std::is_same_v<T, QString>) Expected(T value)
        : m_value(std::move(value))
    {
    }
    static Expected failure(QString error) { return Expected(std::move(error), 0); }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    T &value() & { return *m_value; }
    const T &value() const & { return *m_value; }
    // By value from a temporary, so that `for (x : read().value())` does not walk a
    // list that died with the result.
    T value() && { return std::move(*m_value); }
    T *operator->() { return &*m_value; }
    const T *operator->() const { return &*m_value; }
    const QString &error() const { return m_error; }

private:
    Expected(QString error, int)
        : m_error(std::move(error))
    {
    }
    std::optional<T> m_value;
    QString m_error;
};

} // namespace glintmere
