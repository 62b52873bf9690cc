/*
 * Turns a written local time into a Julian day and a Julian day into the sun's place in the sky.
 * The text is checked field by field, and its offset comes off after the calendar conversion. The
 * position then goes from the sun's ecliptic longitude to right ascension and declination, and
 * from there through the hour angle to the horizon. Angles stay in degrees throughout, with the
 * small helpers converting at each trigonometric call.
 */
#include "tools/elevation/solar_position.h"

#include <cmath>

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double Radians = Pi / 180;

double sinDeg(double d) { return std::sin(d * Radians); }
double cosDeg(double d) { return std::cos(d * Radians); }
double tanDeg(double d) { return std::tan(d * Radians); }
double degrees(double r) { return r / Radians; }
// Wraps into 0 up to 360. Floor rounds down for negatives too, so -30 gives -30 + 360 = 330.
double turn(double d) { return d - 360 * std::floor(d / 360); }

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysIn(int year, int month) {
    constexpr int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : Days[month - 1];
}

// Digits at text[at..at + count) as a number, or -1.
int digits(const std::string& text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return -1;
    int v = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        v = 10 * v + (text[i] - '0');
    }
    return v;
}

// NOAA's refraction, in degrees, of a true elevation in degrees.
double refraction(double e) {
    if (e > 85) return 0;
    const double t = tanDeg(e);
    double seconds = 0;
    // The middle polynomial spans the horizon, where the tangent that the other two divide by
    // passes zero. At e = 0 it gives 1735 arcseconds, about 0.48 degrees.
    if (e > 5)
        seconds = 58.1 / t - 0.07 / (t * t * t) + 0.000086 / (t * t * t * t * t);
    else if (e > -0.575)
        seconds = 1735 + e * (-518.2 + e * (103.4 + e * (-12.79 + e * 0.711)));
    else
        seconds = -20.772 / t;
    return seconds / 3600;
}

}  // namespace

double julianDay(int year, int month, int day, int hour, int minute) {
    // Meeus 7.1, Gregorian.
    if (month <= 2) {
        // January and February count as months 13 and 14 of the year before, which puts a leap day
        // at the end of the counted year.
        year -= 1;
        month += 12;
    }
    const int a = static_cast<int>(std::floor(year / 100.0));
    // The Gregorian century correction: 2000-01-01 12:00 is month 13 of 1999 here, so b = 2 - 19 +
    // 4 = -13 and the result is 2451545.0.
    const int b = 2 - a + static_cast<int>(std::floor(a / 4.0));
    return std::floor(365.25 * (year + 4716)) + std::floor(30.6001 * (month + 1)) + day + b -
           1524.5 + (hour + minute / 60.0) / 24.0;
}

std::optional<double> julianDayOf(const std::string& s) {
    // YYYY-MM-DDTHH:MM then Z or a sign and HH:MM.
    if (s.size() != 17 && s.size() != 22) return std::nullopt;
    // The length check above keeps the fixed indexes in range; a malformed field becomes -1, which
    // the range checks below reject.
    const int year = digits(s, 0, 4);
    const int month = digits(s, 5, 2);
    const int day = digits(s, 8, 2);
    const int hour = digits(s, 11, 2);
    const int minute = digits(s, 14, 2);
    if (s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') || s[13] != ':')
        return std::nullopt;
    // The month must be tested before daysIn, which indexes its table with it.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysIn(year, month) || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59)
        return std::nullopt;
    int offset = 0;  // minutes east of UTC
    if (s.size() == 17) {
        if (s[16] != 'Z' && s[16] != 'z') return std::nullopt;
    } else {
        const int oh = digits(s, 17, 2);
        const int om = digits(s, 20, 2);
        if ((s[16] != '+' && s[16] != '-') || s[19] != ':' || oh < 0 || oh > 14 || om < 0 ||
            om > 59)
            return std::nullopt;
        offset = (s[16] == '-' ? -1 : 1) * (60 * oh + om);
    }
    // For 14:00+02:00 the offset is 120, so 120 / 1440 of a day comes off and leaves 12:00 UTC;
    // crossing midnight needs no calendar work.
    return julianDay(year, month, day, hour, minute) - offset / 1440.0;
}

SunPosition sunPosition(double jd, double latitude, double longitude) {
    const double t = (jd - 2451545.0) / 36525;
    // Meeus 25: the sun's apparent longitude and the obliquity.
    const double l0 = turn(280.46646 + t * (36000.76983 + t * 0.0003032));
    const double m = 357.52911 + t * (35999.05029 - t * 0.0001537);
    const double c = sinDeg(m) * (1.914602 - t * (0.004817 + t * 0.000014)) +
                     sinDeg(2 * m) * (0.019993 - t * 0.000101) + sinDeg(3 * m) * 0.000289;
    const double omega = 125.04 - 1934.136 * t;
    const double lambda = l0 + c - 0.00569 - 0.00478 * sinDeg(omega);
    const double epsilon0 =
        23 + (26 + (21.448 - t * (46.8150 + t * (0.00059 - t * 0.001813))) / 60) / 60;
    const double epsilon = epsilon0 + 0.00256 * cosDeg(omega);
    SunPosition p;
    p.rightAscension = turn(degrees(std::atan2(cosDeg(epsilon) * sinDeg(lambda), cosDeg(lambda))));
    p.declination = degrees(std::asin(sinDeg(epsilon) * sinDeg(lambda)));
    // Meeus 12.4 and 13: the sidereal time, the hour angle, the horizon.
    const double d = jd - 2451545.0;
    const double sidereal =
        turn(280.46061837 + 360.98564736629 * d + t * t * (0.000387933 - t / 38710000));
    const double hourAngle = sidereal + longitude - p.rightAscension;
    const double sinElevation = sinDeg(latitude) * sinDeg(p.declination) +
                                cosDeg(latitude) * cosDeg(p.declination) * cosDeg(hourAngle);
    // Rounding can push the sine just past 1 with the sun overhead, and asin would then return
    // NaN.
    const double trueElevation =
        degrees(std::asin(sinElevation < -1 ? -1 : (sinElevation > 1 ? 1 : sinElevation)));
    p.elevation = trueElevation + refraction(trueElevation);
    // From the south, westwards (Meeus 13.5), turned to north, clockwise.
    const double fromSouth =
        degrees(std::atan2(sinDeg(hourAngle), cosDeg(hourAngle) * sinDeg(latitude) -
                                                  tanDeg(p.declination) * cosDeg(latitude)));
    // A sun due south has fromSouth 0 and gets azimuth 180.
    p.azimuth = turn(fromSouth + 180);
    return p;
}
