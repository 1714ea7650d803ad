#pragma once
// The text of a fixed-size UTF-16 field of a stored record: the units up to
// the first NUL, or the whole field when it holds none.

#include <QString>
#include <array>
#include <cstddef>

template <size_t N>
QString WideText(const std::array<char16_t, N>& a)
{
    size_t n = 0;
    while (n < N && a[n]) ++n;
    return QString::fromUtf16(a.data(), static_cast<qsizetype>(n));
}
