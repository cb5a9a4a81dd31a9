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

// As C's "%.<decimals>f" (rounded to nearest, ties as printf rounds the exact binary value):
// formatFixed(1.5, 3) -> "1.500", formatFixed(-50, 1) -> "-50.0".
std::string formatFixed(double value, int decimals);

// Whole text must be a decimal number ("1.5", "-2", "+2", "1e3"); one sign at most; a comma
// is never a separator.
std::optional<double> parseDouble(std::string_view text);
// Whole text must be an optional sign and base-10 digits within the 64-bit range.
std::optional<long long> parseInteger(std::string_view text);

// Whole text in the syntax of C's strtod read in the C locale: decimal or exponent form with
// an optional sign, and also "inf", "infinity", "nan", "nan(...)" (any case) and hexadecimal
// ("0x1.8p3"). No space before or after. Out-of-range values read as strtod gives them
// (an overflow is +-inf).
std::optional<double> parseCDouble(std::string_view text);
