/* Dates of the proleptic Gregorian calendar as day numbers, for the time
 * functions of the reference host. */
#ifndef HOSTLIBS_SERVICES_CIVIL_DATE_H
#define HOSTLIBS_SERVICES_CIVIL_DATE_H

#include <cstdint>

namespace refhost {
namespace civil {

const int64_t kDaysFrom1970To2000 = 10957;
const int64_t kSecondsPerDay = 86400;

/* Days since 1970-01-01 of a date. */
inline int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

/* The date of a day since 1970-01-01. */
inline void CivilFromDays(int64_t days, int64_t& year, int64_t& month, int64_t& day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    year = yearOfEra + era * 400 + (month <= 2);
}

inline bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

inline int DaysInMonth(int64_t year, int64_t month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

/* Day of the week of a day since 1970-01-01: 0 Sunday to 6 Saturday. */
inline int Weekday(int64_t days) {
    const int64_t weekday = (days + 4) % 7;  // 1970-01-01 was a Thursday
    return static_cast<int>(weekday < 0 ? weekday + 7 : weekday);
}

/* Whole days and the seconds into the last, rounded toward the past. */
inline int64_t FloorDays(int64_t seconds, int64_t& rest) {
    int64_t days = seconds / kSecondsPerDay;
    rest = seconds % kSecondsPerDay;
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    return days;
}

}  // namespace civil
}  // namespace refhost

#endif
