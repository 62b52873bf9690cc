// Where the sun stands for a place and a moment, by the low-precision
// formulas of Meeus, Astronomical Algorithms, chapters 12, 13 and 25 (those
// of NOAA's solar calculator): the apparent right ascension and declination
// to about 0.01 degrees from 1800 to 2100, the elevation with the
// atmosphere's refraction as NOAA adds it. Libm's trigonometry is fine
// here: the result only places the sun of a view.
#pragma once

#include <optional>
#include <string>

struct SunPosition {
    double rightAscension = 0;  // apparent, degrees 0 to 360
    double declination = 0;     // apparent, degrees
    double azimuth = 0;         // degrees clockwise from true north, 0 to 360
    double elevation = 0;       // degrees above the horizon, refraction included
};

// The Julian day of a moment of universal time (Gregorian calendar).
double julianDay(int year, int month, int day, int hour, int minute);

// A moment written YYYY-MM-DDTHH:MM+HH:MM (or -HH:MM, or Z for UTC), local
// time and its offset from UTC, as the Julian day of its universal time;
// none when the text is no such moment.
std::optional<double> julianDayOf(const std::string& stamp);

// The sun at the Julian day (universal time; the few seconds to dynamical
// time are left out) for a latitude and longitude (east positive), degrees.
SunPosition sunPosition(double julianDay, double latitude, double longitude);
