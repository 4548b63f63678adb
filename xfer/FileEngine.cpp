/*
 * Converts between seconds since 1970-01-01 UTC and the engine's six local calendar fields, with
 * the Julian Day Number as the common step, and quotes paths for file lists. SetTime adds the
 * local offset, splits the result into whole days and seconds of the day, and lets SetJulianDay
 * fill the date. GetTime goes the other way through JulianDay and UtcOfFields. The calendar fields
 * are state shared by every method here: SetDateTime and SetTime write them, while GetTime,
 * ValidDateTime and GetDateTime read them.
 */
#include "xfer/FileEngine.h"

#include "platform/LocalTime.h"

namespace {

// Julian Day Number of 1970-01-01.
constexpr int64_t kUnixEpochJulianDay = 2440588;
constexpr int64_t kSecondsPerDay = 86400;

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    // `month` must be 1 to 12 or the table is indexed out of range; ValidDateTime tests the month
    // before it calls here.
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

// An empty path gives a pair of quotes; a"b gives "a""b", which is read back as one quote.
std::string QuotedFileListItem(const std::string& path) {
    std::string item = "\"";
    for (char c : path) {
        item += c;
        if (c == '"') {
            item += '"';
        }
    }
    return item + "\"";
}

void FileEngine::ResetSize() { cachedSize = -1; }

const char* FileEngine::FileName() { return name; }

void FileEngine::SetTime(int64_t seconds) {
    int64_t local = seconds + platform::LocalUtcOffset(seconds);
    // Division truncates toward zero, so a negative `local` leaves a negative remainder: -1 gives
    // days 0 and remainder -1, corrected to day -1 (1969-12-31) at 23:59:59.
    int64_t days = local / kSecondsPerDay;
    int64_t remainder = local % kSecondsPerDay;
    if (remainder < 0) {  // moments before 1970 belong to the day before
        remainder += kSecondsPerDay;
        --days;
    }
    SetJulianDay(static_cast<int32_t>(days + kUnixEpochJulianDay));
    hour = static_cast<int>(remainder / 3600);
    minute = static_cast<int>(remainder % 3600 / 60);
    second = static_cast<int>(remainder % 60);
}

// Fliegel and Van Flandern's inverse, integer division throughout.
void FileEngine::SetJulianDay(int32_t julianDay) {
    // Traced for 2440588: n is 68, i is 69 and j is 11, which gives day 1, month 1 and year 1970.
    int64_t l = int64_t{julianDay} + 68569;
    int64_t n = 4 * l / 146097;
    l = l - (146097 * n + 3) / 4;
    int64_t i = 4000 * (l + 1) / 1461001;
    l = l - 1461 * i / 4 + 31;
    int64_t j = 80 * l / 2447;
    day = static_cast<int>(l - 2447 * j / 80);
    l = j / 11;
    month = static_cast<int>(j + 2 - 12 * l);
    year = static_cast<int>(100 * (n - 49) + i + l);
}

int64_t FileEngine::GetTime() {
    // A date before 1970 returns 0 without consulting the offset. A local time just after midnight
    // on 1970-01-01 east of UTC still maps to a negative moment (00:30 at UTC+1 is -1800), which
    // the next step also turns into 0.
    if (JulianDay() - kUnixEpochJulianDay < 0) {
        return 0;
    }
    int64_t utc = UtcOfFields(second);
    return utc < 0 ? 0 : utc;
}

int32_t FileEngine::JulianDay() {
    // For January and February, (month - 14) / 12 is -1; for every other month it is 0. This
    // counts those two months as the end of the previous year, so the leap day falls last.
    int64_t a = (int64_t{month} - 14) / 12;
    int64_t y = year;
    return static_cast<int32_t>(day + 1461 * (y + 4800 + a) / 4 + 367 * (month - 2 - 12 * a) / 12 -
                                3 * ((y + 4900 + a) / 100) / 4 - 32075);
}

void FileEngine::SetDateTime(int newYear, int newMonth, int newDay, int newHour, int newMinute,
                             int newSecond) {
    // The fields are stored unchecked; ValidDateTime is what tells whether they name a real
    // moment.
    year = newYear;
    month = newMonth;
    day = newDay;
    hour = newHour;
    minute = newMinute;
    second = newSecond;
}

void FileEngine::GetDateTime(int* outYear, int* outMonth, int* outDay, int* outHour, int* outMinute,
                             int* outSecond) {
    *outYear = year;
    *outMonth = month;
    *outDay = day;
    *outHour = hour;
    *outMinute = minute;
    *outSecond = second;
}

bool FileEngine::ValidDateTime() const {
    // The month range is tested before DaysInMonth, and && stops at the first false test, so the
    // table lookup never sees a bad month.
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month) && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 &&
           second >= 0 && second <= 59;
}

int64_t FileEngine::UtcOfFields(int secondValue) {
    // The local reading counted as if it were UTC, for example 1970-01-02 00:00:00 gives 86400.
    int64_t local = (int64_t{JulianDay()} - kUnixEpochJulianDay) * kSecondsPerDay + hour * 3600 +
                    minute * 60 + secondValue;
    // The offset belongs to the UTC moment, which is what is being sought:
    // guess it from the local reading, then correct it once, which settles
    // every moment except those a clock change skips or repeats.
    int64_t guess = local - platform::LocalUtcOffset(local);
    return local - platform::LocalUtcOffset(guess);
}
