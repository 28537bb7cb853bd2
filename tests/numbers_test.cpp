/*
 * Checks the update file's number rules. ReadNumber reads as much of a text as forms a number and
 * gives 0 when none starts it. ToInt16Strict demands that the whole field be one number that fits
 * int16 after half-even rounding. ShortestDecimal and NumberText write numbers back; NumberText
 * adds a leading blank and drops the zero before the point.
 */
#include "updatefile/numbers.h"

#include <gtest/gtest.h>

#include <limits>

namespace ve2 {
namespace {

struct ReadCase {
  const char* text;
  double value;
};

TEST(ReadNumber, ReadsLikeTheUpdateFileExpects) {
  // Blanks, tabs and line feeds inside a number are skipped, but a leading carriage return ends
  // it. Reading stops at the first character that cannot continue, so "1.2.3" gives 1.2. E or D
  // starts an exponent, which is dropped when no digit follows. &H and &O read hex and octal, and
  // a first digit outside the base gives 0.
  const ReadCase cases[] = {
      {"", 0},          {"abc", 0},       {"42", 42},          {"  42  ", 42},
      {"1 2", 12},      {"1\t2\n3", 123}, {"-7", -7},          {"+7", 7},
      {"- 7", -7},      {"3.5", 3.5},     {".5", 0.5},         {"-.25", -0.25},
      {"3.", 3},        {"7x", 7},        {"12abc34", 12},     {"1.2.3", 1.2},
      {"1E3", 1000},    {"1e-2", 0.01},   {"2D2", 200},        {"1E", 1},
      {"1E+", 1},       {"5e+x", 5},      {"&H1A", 26},        {"&h1a", 26},
      {"&H 1 A", 26},   {"&HFF", 255},    {"&HFFFF", 65535},   {"&HG", 0},
      {"&H", 0},        {"&O17", 15},     {"&O8", 0},          {"&X12", 0},
      {"&H1Az", 26},    {"--5", 0},       {".", 0},            {"\r5", 0},
      {"&hff", 255},    {"&o17", 15},     {"2d2", 200},        {"5d-1", 0.5},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ReadNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(ReadNumber, HugeExponentGivesNoInfinity) {
  // An exponent too large for a double gives 0, not infinity.
  EXPECT_EQ(ReadNumber("1E999"), 0);
}

struct StrictCase {
  const char* text;
  std::optional<int16_t> value;
};

TEST(ToInt16Strict, AcceptsOnlyWholeIntegerFields) {
  // Rounding comes before the range test: -32768.5 rounds to even -32768 and passes, while 32767.5
  // rounds to 32768 and fails. Unlike ReadNumber, trailing text, inner blanks or an exponent
  // letter without digits make the field fail.
  const StrictCase cases[] = {
      {"0", 0},          {"64", 64},          {" 64 ", 64},         {"\t-5", -5},
      {"+5", 5},         {"&H10", 16},        {"&h7FFF", 32767},    {" &H10 ", 16},
      {"2.5", 2},        {"3.5", 4},          {"-2.5", -2},         {"0.5", 0},
      {"1.4", 1},        {"32767", 32767},    {"-32768", -32768},   {"32767.5", std::nullopt},
      {"32768", std::nullopt}, {"-32769", std::nullopt}, {"-32768.5", -32768},
      {"&H8000", std::nullopt}, {"", std::nullopt}, {"   ", std::nullopt}, {"a", std::nullopt},
      {"1a", std::nullopt}, {"1 2", std::nullopt}, {"&H", std::nullopt}, {"&HXY", std::nullopt},
      {".", std::nullopt}, {"1e2", 100},
      {"&h10", 16},      {"1d2", 100},        {"2D1", 20},
      // An exponent without its digits is no number.
      {"12E", std::nullopt}, {"12E+", std::nullopt}, {"1.5e-", std::nullopt}, {"12E3", 12000},
  };
  for (const auto& c : cases) EXPECT_EQ(ToInt16Strict(c.text), c.value) << '"' << c.text << '"';
}

TEST(ShortestDecimal, WritesTheNumberTheReadingGave) {
  EXPECT_EQ(ShortestDecimal(ReadNumber("&H10")), "16");
  EXPECT_EQ(ShortestDecimal(ReadNumber("7x")), "7");
  EXPECT_EQ(ShortestDecimal(ReadNumber("")), "0");
  EXPECT_EQ(ShortestDecimal(ReadNumber("3.0")), "3");
  EXPECT_EQ(ShortestDecimal(3.5), "3.5");
  EXPECT_EQ(ShortestDecimal(-2), "-2");
  EXPECT_EQ(ShortestDecimal(-0.0), "0");
  EXPECT_EQ(ShortestDecimal(0.1), "0.1");
  EXPECT_EQ(ShortestDecimal(115200), "115200");
  // Whatever form it picks must read back as the same number.
  for (double v : {1e21, 1.25e-7, 123456789012.5, -0.001})
    EXPECT_DOUBLE_EQ(ReadNumber(ShortestDecimal(v)), v) << ShortestDecimal(v);
}

struct TextCase {
  double value;
  const char* text;
};

TEST(NumberText, LeadingBlankPeriodAndNoLeadingZero) {
  // At most fifteen significant digits are written. Below .0001, and from 1E+15 up, the E form
  // with a signed two-digit exponent is used.
  const TextCase cases[] = {
      {2.5, " 2.5"},       {0.4, " .4"},          {28, " 28"},         {2, " 2"},
      {0, " 0"},           {-0.0, " 0"},          {-3, "-3"},          {-0.4, "-.4"},
      {1, " 1"},           {12.25, " 12.25"},     {0.0001, " .0001"},  {0.00001, " 1E-05"},
      {1e15, " 1E+15"},    {123456789012345, " 123456789012345"},
      {1.0 / 3, " .333333333333333"},             {2.0 / 3, " .666666666666667"},
      {-1234.5, "-1234.5"}, {1.5e20, " 1.5E+20"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberText(c.value), c.text) << c.value;
}

TEST(RoundHalfEven, TiesGoToTheEvenNeighbour) {
  EXPECT_EQ(RoundHalfEven(0.5), 0);
  EXPECT_EQ(RoundHalfEven(1.5), 2);
  EXPECT_EQ(RoundHalfEven(2.5), 2);
  EXPECT_EQ(RoundHalfEven(-0.5), 0);
  EXPECT_EQ(RoundHalfEven(-1.5), -2);
  EXPECT_EQ(RoundHalfEven(2.4999), 2);
  EXPECT_EQ(RoundHalfEven(2.5001), 3);
}

}  // namespace
}  // namespace ve2
