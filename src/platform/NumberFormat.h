#pragma once

#include <optional>
#include <string>
#include <string_view>

// Locale-free number texts: the same bytes whatever LC_ALL / LC_NUMERIC say.

// As C's "%g": six significant digits, trailing zeros dropped, exponent for very large or
// small values (30 -> "30", 2.5 -> "2.5", 1e6 -> "1e+06").
std::string formatG(double value);

// Shortest text that reads back as the same value; whole values end in ".0"
// (3600 -> "3600.0", 22050 -> "22050.0", 0.1 -> "0.1").
std::string formatShortest(double value);
std::string formatShortest(float value);

// Whole text must be a decimal number ("1.5", "-2", "1e3"); a comma is never a separator.
std::optional<double> parseDouble(std::string_view text);
std::optional<long long> parseInteger(std::string_view text);
