#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "tests/xfer/TempDirectory.h"
#include "xfer/Win32FileEngine.h"

namespace {

// Runs a test in a given time zone and puts the previous one back.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        const char* old = std::getenv("TZ");
        hadZone_ = old != nullptr;
        if (hadZone_) {
            previous_ = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone() {
        if (hadZone_) {
            setenv("TZ", previous_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    bool hadZone_ = false;
    std::string previous_;
};

// Central European time: UTC+1 in winter, UTC+2 from the last Sunday of
// March to the last Sunday of October.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

struct Calendar {
    int year, month, day, hour, minute, second;
    bool operator==(const Calendar&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Calendar& c) {
    return out << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute << ":"
               << c.second;
}

Calendar FieldsOf(FileEngine& engine) {
    Calendar c{};
    engine.GetDateTime(&c.year, &c.month, &c.day, &c.hour, &c.minute, &c.second);
    return c;
}

TEST(FileTime, JulianDayNumbers) {
    struct Case {
        int year, month, day;
        int32_t julianDay;
    };
    const Case cases[] = {
        {1970, 1, 1, 2440588},  {2000, 1, 1, 2451545}, {2000, 2, 29, 2451604}, {1858, 11, 17, 2400001},
        {2100, 3, 1, 2488129},  {1600, 3, 1, 2305508}, {2038, 1, 19, 2465443},
    };
    Win32FileEngine engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.julianDay);
        engine.SetDateTime(c.year, c.month, c.day, 0, 0, 0);
        EXPECT_EQ(engine.JulianDay(), c.julianDay);
        engine.SetDateTime(1, 1, 1, 0, 0, 0);
        engine.SetJulianDay(c.julianDay);
        EXPECT_EQ(FieldsOf(engine), (Calendar{c.year, c.month, c.day, 0, 0, 0}));
    }
}

// GetTime counts from 1970-01-01 00:00:00 and gives 0 for anything earlier.
TEST(FileTime, GetTimeFromTheEpoch) {
    TimeZone utc("UTC0");
    Win32FileEngine engine;
    engine.SetDateTime(1970, 1, 1, 0, 0, 0);
    EXPECT_EQ(engine.GetTime(), 0);
    engine.SetDateTime(1970, 1, 2, 1, 2, 3);
    EXPECT_EQ(engine.GetTime(), 86400 + 3723);
    engine.SetDateTime(1969, 12, 31, 23, 59, 59);
    EXPECT_EQ(engine.GetTime(), 0);
    engine.SetDateTime(1900, 6, 1, 12, 0, 0);
    EXPECT_EQ(engine.GetTime(), 0);
    // Beyond 2038 the count goes on instead of wrapping negative.
    engine.SetDateTime(2100, 1, 1, 0, 0, 0);
    EXPECT_EQ(engine.GetTime(), 4102444800LL);
}

// SetTime turns the wire's UTC seconds into local calendar fields and GetTime
// turns them back, in winter and in summer time, so a time stamp survives a
// transfer in both directions.
TEST(FileTime, SetTimeAndGetTimeAreInverseInLocalTime) {
    TimeZone cet(kCentralEurope);
    struct Case {
        int64_t seconds;
        Calendar local;
    };
    const Case cases[] = {
        {0, {1970, 1, 1, 1, 0, 0}},
        {1610708400, {2021, 1, 15, 12, 0, 0}},   // 11:00 UTC in winter
        {1623753044, {2021, 6, 15, 12, 30, 44}},  // 10:30:44 UTC in summer
        {4102444800LL, {2100, 1, 1, 1, 0, 0}},
    };
    Win32FileEngine engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        engine.SetTime(c.seconds);
        EXPECT_EQ(FieldsOf(engine), c.local);
        EXPECT_EQ(engine.GetTime(), c.seconds);
    }
    // Before the epoch in UTC (local 00:30 on 1970-01-01): nothing earlier than 0.
    engine.SetDateTime(1970, 1, 1, 0, 30, 0);
    EXPECT_EQ(engine.GetTime(), 0);
}

// ApplyTimeStamp gives the open file the local calendar time of the fields,
// rounded down to an even second, and leaves the access time alone.
// ReadTimeStamp reads it back as local calendar time.
TEST(FileTime, ApplyAndReadTimeStamp) {
    TimeZone cet(kCentralEurope);
    TempDirectory dir;
    std::string path = dir.MakeFile("stamp.bin", "data");
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

    Win32FileEngine engine;
    ASSERT_EQ(engine.Open(path.c_str(), "ab"), 0);
    engine.SetDateTime(2021, 6, 15, 12, 30, 45);
    EXPECT_EQ(engine.ApplyTimeStamp(), 0);
    EXPECT_EQ(engine.Close(), 0);

    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mtime, 1623753044);  // 10:30:44 UTC
    EXPECT_EQ(status.st_atime, 1000000000);

    ASSERT_EQ(engine.SetFileSpec(path.c_str(), 0), 0);
    ASSERT_EQ(engine.NextFile(), 1);
    engine.SetDateTime(1999, 1, 1, 0, 0, 0);
    EXPECT_EQ(engine.ReadTimeStamp(), 0);
    EXPECT_EQ(FieldsOf(engine), (Calendar{2021, 6, 15, 12, 30, 44}));
    EXPECT_EQ(engine.GetTime(), 1623753044);
}

// Fields that name no real moment leave the file's time alone.
TEST(FileTime, ApplyTimeStampRefusesFieldsThatAreNoDate) {
    TempDirectory dir;
    std::string path = dir.MakeFile("stamp.bin");
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    const Calendar bad[] = {{2021, 13, 1, 0, 0, 0}, {2021, 2, 29, 0, 0, 0}, {2021, 1, 1, 24, 0, 0},
                            {2021, 1, 0, 0, 0, 0},  {2021, 1, 1, 0, 60, 0}};
    Win32FileEngine engine;
    ASSERT_EQ(engine.Open(path.c_str(), "ab"), 0);
    for (const Calendar& c : bad) {
        SCOPED_TRACE(testing::PrintToString(c));
        engine.SetDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second);
        EXPECT_EQ(engine.ApplyTimeStamp(), FENG_TIME_DATE_ERROR);
    }
    engine.SetDateTime(2024, 2, 29, 23, 59, 59);  // a leap day is a date
    EXPECT_EQ(engine.ApplyTimeStamp(), 0);
    EXPECT_EQ(engine.Close(), 0);
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_NE(status.st_mtime, 1000000000);
}

}  // namespace
