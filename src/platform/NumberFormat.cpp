/*
 * Builds number texts on std::to_chars and from_chars, which never consult the C locale. strtod_l
 * with a cached "C" locale provides the strtod syntax. Each parser returns none unless it consumes
 * the whole text.
 */
#include "platform/NumberFormat.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace {

// from_chars takes a leading '-' but no '+'; one '+' is allowed here, never "+-".
bool dropPlusSign(std::string_view& text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // A bare "+" passes this check and is then rejected by the empty-text check in the caller;
        // "+-1" fails here.
        return text.empty() || text.front() != '-';
    }
    return true;
}

template <typename T> std::string shortest(T value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // Plain decimals between 1e-4 and 2^53, exponent form outside (1e+16, 1e-05).
    const T magnitude = std::fabs(value);
    // 1e16 takes scientific form and gives "1e+16", and 0.00005 gives "5e-05". Zero stays in plain
    // form and becomes "0.0".
    const bool plain =
        magnitude == 0 || (magnitude >= T(1e-4) && magnitude < T(9007199254740992.0));
    char buf[400];
    auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, value,
                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    std::string text(buf, end);
    // Only fixed output of a whole value lacks both a dot and an 'e', so 3600 becomes "3600.0"
    // while "1e+16" is left alone.
    if (text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text;
}

} // namespace

std::string formatG(double value) {
    char buf[64];
    // Precision 6 in general form matches "%g": trailing zeros are dropped, and an exponent
    // appears when the exponent is below -4 or at least 6.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    return std::string(buf, end);
}

std::string formatShortest(double value) {
    return shortest(value);
}
std::string formatShortest(float value) {
    return shortest(value);
}

std::string formatFixed(double value, int decimals) {
    if (!std::isfinite(value)) {
        return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    }
    char buf[400];
    auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return std::string(buf, end);
}

std::optional<double> parseDouble(std::string_view text) {
    if (!dropPlusSign(text)) {
        return std::nullopt;
    }
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The empty check catches "" and a lone "+". The end-pointer check rejects trailing text such
    // as "1.5x" or "1,5".
    if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<long long> parseInteger(std::string_view text) {
    if (!dropPlusSign(text)) {
        return std::nullopt;
    }
    long long value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parseCDouble(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    const unsigned char first = static_cast<unsigned char>(text.front());
    // strtod would silently skip leading whitespace, which would break the whole-text rule; a
    // trailing space fails the end check instead.
    if (first == ' ' || (first >= '\t' && first <= '\r')) {
        return std::nullopt; // strtod would skip it
    }
    // The locale is created once, on the first call; static initialisation is thread-safe.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const std::string copy(text); // NUL-terminated; an embedded NUL stops strtod early
    char* end = nullptr;
    const double value = strtod_l(copy.c_str(), &end, cLocale);
    // Besides trailing text, this rejects an embedded NUL, because strtod stops there before the
    // end of the copy.
    if (end != copy.c_str() + copy.size()) {
        return std::nullopt;
    }
    return value;
}
