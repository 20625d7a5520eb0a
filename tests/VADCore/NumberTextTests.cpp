/*
 * Tests for the number-to-text and rounding helpers: shortestText for double and float, fixedText
 * and its display variant, and the checked and clamped int64 rounding functions. Tables of values
 * and expected text check exact output, a seeded random sweep checks that shortest text parses
 * back to the same bits, and fixedText is compared digit for digit with snprintf. One test
 * switches to a comma-decimal locale to show that neither the text helpers nor JSON writing and
 * reading follow it.
 */
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "VADCore/Json.hpp"
#include "VADCore/NumberText.hpp"
#include "testkit/CommaLocale.hpp"

namespace qm {
namespace {

// Integral values keep a trailing ".0", and small and very large magnitudes switch to an exponent
// with a sign and at least two digits: 0.0001 is plain but 1e-05 is not, and 1e16 and 2^54 are
// plain while the next double after 2^54 is not.
TEST(NumberText, ShortestDoubleUsesDisplayForm) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1.0, "1.0"},
      {0.1, "0.1"},
      {1e-05, "1e-05"},
      {0.0001, "0.0001"},
      {0.00011, "0.00011"},
      {9.9e-05, "9.9e-05"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {100.0, "100.0"},
      {123.456, "123.456"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e16, "10000000000000000.0"},
      {18014398509481984.0, "18014398509481984.0"},      // 2^54: still plain
      {18014398509481988.0, "1.8014398509481988e+16"},  // the next double up
      {1e17, "1e+17"},
      {-2.5, "-2.5"},
      {1.5e-7, "1.5e-07"},
      {1e100, "1e+100"},
      {-1e-300, "-1e-300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  // Streaming c.text as the failure message names the failing case.
  for (const auto& c : cases) EXPECT_EQ(shortestText(c.value), c.text) << c.text;
}

// 29.97f must print as "29.97", the shortest text for the float, not the longer digits of the same
// value widened to double.
TEST(NumberText, ShortestFloatPrintsTheFloatNotItsWidening) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {29.97f, "29.97"},
      {50.0f, "50.0"},
      {0.1f, "0.1"},
      {1e-05f, "1e-05"},
      {0.0001f, "0.0001"},
      {-0.0f, "-0.0"},
      {33554432.0f, "33554432.0"},       // 2^25: still plain
      {33554436.0f, "3.3554436e+07"},    // the next float up
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::numeric_limits<float>::quiet_NaN(), "nan"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortestText(c.value), c.text) << c.text;
}

// Whatever the form, the text reads back to the very same value.
TEST(NumberText, ShortestTextRoundTrips) {
  // The fixed seed makes the sweep repeat exactly; raw 64-bit draws bit-cast to double reach every
  // exponent, including subnormals, while NaN and infinities are filtered out by isfinite.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    const double d = std::bit_cast<double>(rng());
    // The float takes the low 32 bits of the same draw.
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
    if (std::isfinite(d)) {
      const std::string t = shortestText(d);
      double back = 0;
      std::from_chars(t.data(), t.data() + t.size(), back);
      // Comparing bit patterns rather than values tells -0.0 from 0.0; a parse that fails leaves
      // back at 0, which fails here for any d but +0.0.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(d)) << t;
    }
    if (std::isfinite(f)) {
      const std::string t = shortestText(f);
      float back = 0;
      std::from_chars(t.data(), t.data() + t.size(), back);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(f)) << t;
    }
  }
}

// fixedText is printf's "%.Nf" in the C locale, digit for digit (ties on the exact binary value).
TEST(NumberText, FixedMatchesPrintfInTheCLocale) {
  // 0.125, 0.375 and 2.5 are exact binary ties, while 1.0005 and 29.97 are not exactly
  // representable, so their rounding depends on the stored binary value.
  const double values[] = {0.0, -0.0, 0.125, 0.375, 2.5, -2.5, 1.0005, 1.23456, 29.97, 1e-7, -1e-7,
                           123456789.987654321, 1e300, -1e300, std::numeric_limits<double>::denorm_min()};
  for (double v : values) {
    for (int decimals : {0, 1, 2, 3, 6, 17}) {
      // 400 bytes holds the longest result here: 1e300 with 17 decimals is 301 digits, a point, 17
      // decimals, a sign and the terminator, 321 bytes.
      char buf[400];
      std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
      EXPECT_EQ(fixedText(v, decimals), buf) << v << " " << decimals;
    }
  }
  // The largest double has 309 integer digits; a point and two decimals make 312.
  EXPECT_EQ(fixedText(std::numeric_limits<double>::max(), 2).size(), 309u + 3u);
  EXPECT_EQ(fixedText(1.5, -3), "2");  // a negative count means no decimals
  EXPECT_EQ(fixedText(std::nan(""), 3), "nan");
  EXPECT_EQ(fixedText(-std::numeric_limits<double>::infinity(), 3), "-inf");
}

// Shown to the user, a value that rounds to zero has no sign; everything else is fixedText.
TEST(NumberText, DisplayedFixedTextHasNoNegativeZero) {
  // fixedTextForDisplay drops the sign only when the rounded text is all zeros: -0.004999 at 2
  // decimals gives "0.00", but -0.005001 gives "-0.01".
  struct Case {
    double value;
    int decimals;
    const char* text;
  } cases[] = {{-0.0, 2, "0.00"},  {-0.001, 2, "0.00"}, {-0.004999, 2, "0.00"}, {-0.005001, 2, "-0.01"},
               {-0.2, 2, "-0.20"}, {-0.4, 0, "0"},      {0.0, 3, "0.000"},      {1.25, 2, "1.25"},
               {-1e-7, 6, "0.000000"}, {-std::numeric_limits<double>::infinity(), 1, "-inf"}};
  for (const Case& c : cases) EXPECT_EQ(fixedTextForDisplay(c.value, c.decimals), c.text) << c.value;
  EXPECT_EQ(fixedText(-0.001, 2), "-0.00") << "stored text keeps printf's form";
}

TEST(NumberText, TextDoesNotFollowACommaLocale) {
  // CommaLocale puts a comma-decimal C locale into effect for the scope of the test, or reports
  // inactive when none can be made.
  testkit::CommaLocale comma;
  if (!comma.active()) GTEST_SKIP() << "no comma-decimal locale could be made";
  char check[16];
  std::snprintf(check, sizeof check, "%.1f", 1.5);
  ASSERT_STREQ(check, "1,5");  // the locale really is in effect

  EXPECT_EQ(fixedText(1.23456, 3), "1.235");
  EXPECT_EQ(fixedText(1234567.5, 1), "1234567.5");
  EXPECT_EQ(shortestText(0.25), "0.25");
  EXPECT_EQ(shortestText(1e-05), "1e-05");
  EXPECT_EQ(shortestText(29.97f), "29.97");
  // JSON text is written and read the same way.
  const Json j = {{"a", 0.5}, {"b", floatJson(29.97f)}};
  // floatJson writes the float's shortest text, so 29.97f comes out as "29.97".
  EXPECT_EQ(dumpCompact(j), R"({"a":0.5,"b":29.97})");
  // Parsing must still accept '.' as the decimal point while the comma locale is in effect.
  const Json back = parseJson(R"({"a":0.5,"b":1e-05})");
  EXPECT_EQ(back["a"].get<double>(), 0.5);
  EXPECT_EQ(back["b"].get<double>(), 1e-05);
}

TEST(NumberText, RoundingIsHalfAwayFromZeroAndChecked) {
  EXPECT_EQ(roundToInt64(2.5), 3);
  EXPECT_EQ(roundToInt64(-2.5), -3);
  EXPECT_EQ(roundToInt64(-0.5), -1);
  // This is the largest double below 0.5; computing floor(x + 0.5) would round the sum to 1.0 and
  // give 1, so the expected 0 checks rounding on the value itself.
  EXPECT_EQ(roundToInt64(0.49999999999999994), 0);
  // -2^63 is exactly representable and fits int64; 2^63 is one past the maximum and is refused.
  EXPECT_EQ(roundToInt64(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
  EXPECT_FALSE(roundToInt64(9223372036854775808.0));  // 2^63 does not fit
  EXPECT_FALSE(roundToInt64(std::nan("")));
  EXPECT_FALSE(roundToInt64(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(roundToInt64(1e300));

  constexpr auto lo = std::numeric_limits<std::int64_t>::min();
  constexpr auto hi = std::numeric_limits<std::int64_t>::max();
  // roundClamped takes value, low, high and a fallback: out-of-range values clamp to the nearer
  // bound and NaN yields the fallback.
  EXPECT_EQ(roundClamped(1e300, 0, 10, -1), 10);
  EXPECT_EQ(roundClamped(-1e300, 0, 10, -1), 0);
  EXPECT_EQ(roundClamped(9.5, 0, 10, -1), 10);
  // -0.5 rounds away from zero to -1 before the bounds are applied.
  EXPECT_EQ(roundClamped(-0.5, -10, 10, 0), -1);
  EXPECT_EQ(roundClamped(std::nan(""), 0, 10, -1), -1);
  // 1e19 exceeds the int64 maximum, so the clamp to hi has to happen without a failed conversion.
  EXPECT_EQ(roundClamped(1e19, lo, hi, 0), hi);
  EXPECT_EQ(roundClamped(-std::numeric_limits<double>::infinity(), lo, hi, 0), lo);
  // truncClamped cuts toward zero: -3.9 gives -3, and -0.9 gives 0 rather than the fallback 5.
  EXPECT_EQ(truncClamped(-3.9, -10, 10, 0), -3);
  EXPECT_EQ(truncClamped(-0.9, -10, 10, 5), 0);
  EXPECT_EQ(truncClamped(std::numeric_limits<double>::infinity(), lo, hi, 0), hi);
  EXPECT_EQ(truncClamped(std::nan(""), lo, hi, 7), 7);
}

}  // namespace
}  // namespace qm
