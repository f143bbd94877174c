/*
 * Reads a decimal number by checking its grammar by hand, rebuilding it as plain text and letting
 * std::from_chars convert that. The hand-written scan accepts what from_chars does not (blanks, a
 * leading plus, group commas) and keeps out words such as "nan". For example, " +1,234.5e2 " is
 * rebuilt as "1234.5e2" and gives 123450.
 */
#include "platform/host_number.h"

#include <charconv>
#include <cmath>

#include "platform/log.h"

namespace velmo {
namespace {

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<float> readHostNumber(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    std::string_view s = text.substr(begin, end - begin);

    std::string clean;  // the number without group separators, as from_chars reads it
    size_t i = 0;
    // A plus is dropped because from_chars refuses a leading one.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-') clean.push_back('-');
        ++i;
    }
    std::string whole, fraction;
    if (i < s.size() && isDigit(s[i])) {
        // Commas may stand anywhere after the first digit, so "12,34" reads as 1234, while ",5" is
        // refused.
        while (i < s.size() && (isDigit(s[i]) || s[i] == ',')) {
            if (s[i] != ',') whole.push_back(s[i]);
            ++i;
        }
    }
    const bool hasPoint = i < s.size() && s[i] == '.';
    if (hasPoint) {
        ++i;
        while (i < s.size() && isDigit(s[i])) fraction.push_back(s[i++]);
    }
    // One side of the point is enough: "5." and ".5" pass, "." and "-" do not.
    if (whole.empty() && fraction.empty()) return std::nullopt;
    long exponent = 0;
    std::string exponentText;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) exponentText.push_back(s[i++]);
        const size_t digitsStart = i;
        while (i < s.size() && isDigit(s[i])) {
            // The cap keeps a long run of digits from overflowing. This value only serves the
            // out-of-range decision below; from_chars gets the full exponent text.
            if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
            exponentText.push_back(s[i++]);
        }
        if (i == digitsStart) return std::nullopt;
        if (!exponentText.empty() && exponentText[0] == '-') exponent = -exponent;
    }
    if (i != s.size()) return std::nullopt;

    clean += whole.empty() ? "0" : whole;
    if (!fraction.empty()) clean += "." + fraction;
    if (!exponentText.empty()) clean += "e" + exponentText;

    float value = 0.0f;
    const auto [ptr, error] = std::from_chars(clean.data(), clean.data() + clean.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too large is not a number; too small is zero. The decimal position of the first
        // significant digit tells the two apart.
        const size_t lead = whole.find_first_not_of('0');
        // For "1e999" the position is 0 and 0 + 999 is not negative, so there is no number. For
        // "0.001e-60" it is -3, and -3 - 60 is negative, so the value is 0.
        long position = 0;
        if (lead != std::string::npos) {
            position = static_cast<long>(whole.size() - lead) - 1;
        } else {
            const size_t firstFraction = fraction.find_first_not_of('0');
            // With no significant digit the value is zero, whatever the exponent.
            if (firstFraction == std::string::npos) return 0.0f;
            position = -static_cast<long>(firstFraction) - 1;
        }
        if (position + exponent < 0) return 0.0f;
        return std::nullopt;
    }
    if (error != std::errc() || ptr != clean.data() + clean.size()) return std::nullopt;
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

float parseHostNumber(const std::string& text) {
    if (std::optional<float> value = readHostNumber(text)) return *value;
    logLine("error string:", text);
    return 0.0f;
}

}  // namespace velmo
