// The sun's place for a moment and a place, against published values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tools/elevation/solar_position.h"

namespace {

// Meeus, Astronomical Algorithms, example 7.a and 25.a: 1992 October 13 at
// 0h dynamical time is JD 2448908.5, where the sun's apparent right
// ascension is 13h 13m 31.4s and its declination -7 degrees 47' 06".
TEST(SolarPosition, MeeusExample25a) {
    EXPECT_DOUBLE_EQ(julianDay(1992, 10, 13, 0, 0), 2448908.5);
    const SunPosition sun = sunPosition(2448908.5, 0, 0);
    EXPECT_NEAR(sun.rightAscension, (13 + 13 / 60.0 + 31.4 / 3600) * 15, 0.0005);
    EXPECT_NEAR(sun.declination, -(7 + 47 / 60.0 + 6 / 3600.0), 0.0005);
}

// Julian days of Meeus' example 7.a and of the J2000 epoch, and moments
// written with their offsets from UTC.
TEST(SolarPosition, MomentsAsJulianDays) {
    // 1957 October 4.81 is 19:26:24.
    EXPECT_NEAR(julianDay(1957, 10, 4, 19, 26) + 24 / 86400.0, 2436116.31, 1e-8);
    EXPECT_DOUBLE_EQ(julianDay(2000, 1, 1, 12, 0), 2451545.0);
    EXPECT_DOUBLE_EQ(*julianDayOf("2000-01-01T12:00Z"), 2451545.0);
    EXPECT_DOUBLE_EQ(*julianDayOf("2000-01-01T14:00+02:00"), 2451545.0);
    EXPECT_DOUBLE_EQ(*julianDayOf("2000-01-01T06:30-05:30"), 2451545.0);
    EXPECT_DOUBLE_EQ(*julianDayOf("1992-10-13T00:00+00:00"), 2448908.5);
    for (const char* bad :
         {"", "2000-01-01", "2000-01-01T12:00", "2000-13-01T12:00Z", "2001-02-29T12:00Z",
          "2000-01-01T24:00Z", "2000-01-01T12:60Z", "2000-01-01T12:00+15:00", "2000-01-01 12:00Z",
          "2000-1-01T12:00Z", "2000-01-01T12:00+0200"})
        EXPECT_FALSE(julianDayOf(bad).has_value()) << bad;
    EXPECT_TRUE(julianDayOf("2000-02-29T12:00Z").has_value());
}

// At the March equinox of 2024 (03:06 UTC on the 20th) the sun stands over
// the equator: at noon its elevation is 90 degrees less the latitude (a
// few hundredths more, for the refraction), due south in the north and due
// north in the south. At the June solstice it stands over the Tropic of
// Cancer at noon, and below the horizon at midnight on the equator.
TEST(SolarPosition, NoonAtTheEquinoxAndTheSolstice) {
    struct Case {
        const char* moment;
        double latitude, longitude, elevation, azimuth;
    };
    // Noon where the sun culminates: 12:00 UTC less the equation of time
    // (7.5 minutes late on 2024-03-20, 1.7 on 2024-06-21), less 4 minutes
    // a degree east.
    const Case cases[] = {
        {"2024-03-20T12:07+00:00", 45, 0, 45.0, 180},  {"2024-03-20T12:07+00:00", 0, 0, 90.0, -1},
        {"2024-03-20T12:07+00:00", -30, 0, 60.0, 0},   {"2024-03-20T13:07+01:00", 60, 0, 30.0, 180},
        {"2024-03-20T12:07+02:00", 50, 30, 40.0, 180}, {"2024-06-21T12:02Z", 23.44, 0, 90.0, -1},
        {"2024-06-21T12:02Z", 51.5, 0, 62.0, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.moment) + " at " + std::to_string(c.latitude));
        const SunPosition sun = sunPosition(*julianDayOf(c.moment), c.latitude, c.longitude);
        EXPECT_NEAR(sun.elevation, c.elevation, 0.3);
        if (c.azimuth >= 0) {
            EXPECT_NEAR(std::remainder(sun.azimuth - c.azimuth, 360), 0, 1.5);
        }
    }
    EXPECT_LT(sunPosition(*julianDayOf("2024-06-21T00:00Z"), 0, 0).elevation, -60);
}

// The sun rises in the east and sets in the west: on the equinox at the
// equator it stands near azimuth 90 in the morning and 270 in the evening,
// a quarter of the sky up at about 9:00 and 15:00 local solar time.
TEST(SolarPosition, MorningEastEveningWest) {
    const SunPosition morning = sunPosition(*julianDayOf("2024-03-20T09:07Z"), 0, 0);
    const SunPosition evening = sunPosition(*julianDayOf("2024-03-20T15:07Z"), 0, 0);
    EXPECT_NEAR(morning.azimuth, 90, 1);
    EXPECT_NEAR(evening.azimuth, 270, 1);
    EXPECT_NEAR(morning.elevation, 45, 0.5);
    EXPECT_NEAR(evening.elevation, 45, 0.5);
}

}  // namespace
