/*
 * Checks Com_LocalTime against the C library's localtime_r and time, and the byte helpers by the
 * pointer they return and the bytes they leave.
 */
#include "core/math/com_misc.h"

#include <ctime>

#include "core/math/math_test_util.h"

TEST(ComMisc, LocalTimeFieldsOfAGivenTime) {
  const int32_t t = 1700000000;  // a fixed moment
  int fields[LOCAL_TIME_FIELD_COUNT];
  // No field of a valid time is -99, so a slot that Com_LocalTime leaves unwritten fails its
  // comparison below.
  for (int& f : fields) f = -99;
  EXPECT_EQ(Com_LocalTime(t, fields), static_cast<uint32_t>(t));
  const time_t tt = t;
  struct tm expected {};
  localtime_r(&tt, &expected);
  EXPECT_EQ(fields[0], expected.tm_sec);
  EXPECT_EQ(fields[1], expected.tm_min);
  EXPECT_EQ(fields[2], expected.tm_hour);
  EXPECT_EQ(fields[3], expected.tm_mday);
  EXPECT_EQ(fields[4], expected.tm_mon);
  EXPECT_EQ(fields[5], expected.tm_year);
  EXPECT_EQ(fields[6], expected.tm_wday);
  EXPECT_EQ(fields[7], expected.tm_yday);
  EXPECT_EQ(fields[8], expected.tm_isdst);
  // tm_year counts from 1900; the moment falls in mid-November, so the year is the same in every
  // time zone.
  EXPECT_EQ(fields[5], 123);  // 2023
}

TEST(ComMisc, LocalTimeZeroMeansNow) {
  const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
  const uint32_t now = Com_LocalTime(0, nullptr);
  EXPECT_GE(now, before);
  EXPECT_LE(now, before + 5);
}

TEST(ComMisc, SetAndCopyBytes) {
  unsigned char a[8], b[8];
  EXPECT_EQ(Com_SetBytes(a, 0xAB, sizeof(a)), a);
  for (unsigned char c : a) EXPECT_EQ(c, 0xAB);
  EXPECT_EQ(Com_CopyBytes(b, a, sizeof(a)), b);
  for (unsigned char c : b) EXPECT_EQ(c, 0xAB);
  EXPECT_EQ(Com_SetBytes(a, 0x1FF, 1), a);  // the value is taken as a byte
  EXPECT_EQ(a[0], 0xFF);
}
