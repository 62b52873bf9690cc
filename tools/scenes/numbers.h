// Numbers as the messages write them.
#pragma once

#include <sstream>
#include <string>

// As a stream writes it: six significant digits, "nan", "inf".
inline std::string number(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

// With this many digits after the point.
inline std::string fixed(double v, int digits) {
    std::ostringstream out;
    out.precision(digits);
    out << std::fixed << v;
    return out.str();
}

// With this many significant digits.
inline std::string significant(double v, int digits) {
    std::ostringstream out;
    out.precision(digits);
    out << v;
    return out.str();
}
