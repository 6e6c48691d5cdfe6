/*
 * Formats and parses dates by pattern, using a culture's names, separators and standard patterns.
 * A pattern is first expanded if it is a one-letter shorthand, then split into tokens that both
 * directions share. Formatting walks the tokens and appends text. Parsing walks them with a Reader
 * that fills a Parsed record, and Complete then supplies missing parts and validates the date.
 * General parsing tries a list of token sequences in order and takes the first that consumes the
 * whole text.
 */
#include "helpers/DateFormat.h"

#include <limits>
#include <unicode/unistr.h>

#include <array>
#include <limits>
#include <vector>

namespace Corvane::Helpers {

namespace {

// One unit of a pattern. `letter` and `count` matter for Field only, where `count` is the run
// length ("yyyy" is 'y' with 4), and `literal` for Literal only.
struct Token {
    enum class Kind { Field, Literal, DateSeparator, TimeSeparator };
    Kind kind = Kind::Literal;
    char letter = 0;
    int count = 0;
    std::string literal;
};

bool IsFieldLetter(char c) {
    switch (c) {
    case 'd': case 'f': case 'F': case 'h': case 'H': case 'm': case 'M': case 's': case 't': case 'y':
        return true;
    default:
        return false;
    }
}

// These letters are refused rather than copied as text; quoted or after a backslash they are
// ordinary literals.
bool IsUnsupportedLetter(char c) { return c == 'g' || c == 'K' || c == 'z'; }

// Extends a preceding literal instead of adding a new token, so a multi-byte character passed in
// byte by byte ends up whole again.
void AppendLiteral(std::vector<Token>& tokens, std::string_view text) {
    if (tokens.empty() || tokens.back().kind != Token::Kind::Literal) {
        tokens.push_back({Token::Kind::Literal, 0, 0, {}});
    }
    tokens.back().literal += text;
}

// A single character is always taken as a shorthand, so "d" is the short date and a lone day
// number has to be written "%d". An unlisted single character throws.
std::string ExpandStandardPattern(std::string_view pattern, const Culture& culture) {
    if (pattern.empty()) {
        return culture.ShortDatePattern() + " " + culture.LongTimePattern();
    }
    if (pattern.size() != 1) {
        return std::string(pattern);
    }
    switch (pattern[0]) {
    case 'd': return culture.ShortDatePattern();
    case 't': return culture.ShortTimePattern();
    case 'T': return culture.LongTimePattern();
    case 'g': return culture.ShortDatePattern() + " " + culture.ShortTimePattern();
    case 'G': return culture.ShortDatePattern() + " " + culture.LongTimePattern();
    // The separators are quoted so that they stay '-' and ':' whatever the culture uses.
    case 's': return "yyyy'-'MM'-'dd'T'HH':'mm':'ss";
    default: throw FormatError("Input string was not in a correct format.");
    }
}

// Throws FormatError for a malformed or unsupported pattern.
std::vector<Token> Tokenize(std::string_view pattern) {
    std::vector<Token> tokens;
    size_t i = 0;
    // Handles one character on its own. Its field branch is reached only after '%', since the main
    // loop gathers plain field letters into runs first; "%dd" therefore gives two separate
    // one-letter day fields.
    auto single = [&tokens](char c) {
        if (IsFieldLetter(c)) {
            tokens.push_back({Token::Kind::Field, c, 1, {}});
        } else if (IsUnsupportedLetter(c)) {
            throw FormatError(std::string("The date pattern letter '") + c + "' is not supported.");
        } else if (c == '/') {
            tokens.push_back({Token::Kind::DateSeparator, 0, 0, {}});
        } else if (c == ':') {
            tokens.push_back({Token::Kind::TimeSeparator, 0, 0, {}});
        } else {
            AppendLiteral(tokens, std::string_view(&c, 1));
        }
    };
    while (i < pattern.size()) {
        char c = pattern[i];
        if (IsFieldLetter(c)) {
            int count = 0;
            while (i < pattern.size() && pattern[i] == c) {
                ++count;
                ++i;
            }
            // A tick is the seventh decimal of a second, so no finer digits exist.
            if ((c == 'f' || c == 'F') && count > 7) {
                throw FormatError("Input string was not in a correct format.");
            }
            tokens.push_back({Token::Kind::Field, c, count, {}});
        } else if (c == '\'' || c == '"') {
            std::string text;
            ++i;
            bool closed = false;
            while (i < pattern.size()) {
                if (pattern[i] == c) {
                    closed = true;
                    ++i;
                    break;
                }
                // Inside quotes a backslash takes the next character as it is, so an escaped quote
                // does not close the text. If the pattern ends right after the backslash, `closed`
                // stays false and the error below is thrown.
                if (pattern[i] == '\\') {
                    ++i;
                    if (i == pattern.size()) {
                        break;
                    }
                }
                text += pattern[i];
                ++i;
            }
            if (!closed) {
                throw FormatError(std::string("Cannot find a matching quote character for the character '") + c + "'.");
            }
            AppendLiteral(tokens, text);
        } else if (c == '\\') {
            if (i + 1 == pattern.size()) {
                throw FormatError("Input string was not in a correct format.");
            }
            AppendLiteral(tokens, pattern.substr(i + 1, 1));
            i += 2;
        } else if (c == '%') {
            if (i + 1 == pattern.size() || pattern[i + 1] == '%') {
                throw FormatError("Input string was not in a correct format.");
            }
            single(pattern[i + 1]);
            i += 2;
        } else {
            single(c);
            ++i;
        }
    }
    return tokens;
}

// Pads but never cuts: 7 with width 2 gives "07", and 2024 with width 2 stays "2024".
std::string Digits(std::int64_t value, int width) {
    std::string text = std::to_string(value);
    if (static_cast<int>(text.size()) < width) {
        text.insert(0, static_cast<size_t>(width) - text.size(), '0');
    }
    return text;
}

// The first character (a whole UTF-8 sequence) of a text.
std::string FirstCharacter(const std::string& text) {
    if (text.empty()) {
        return text;
    }
    size_t length = 1;
    // Bytes of the form 10xxxxxx continue a UTF-8 sequence, so the loop stops at the start of the
    // next character.
    while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
        ++length;
    }
    return text.substr(0, length);
}

// Unicode case folding, so that accented and non-Latin names also compare without regard to case.
std::string Fold(std::string_view text) {
    std::string result;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .foldCase()
        .toUTF8String(result);
    return result;
}

// What the text stated, before defaults. -1 marks a part that was not given, which Set and
// Complete rely on; `fraction` needs no such mark because a missing fraction equals zero.
struct Parsed {
    int year = -1;
    int month = -1;
    int day = -1;
    int hour = -1;
    int minute = -1;
    int second = -1;
    std::int64_t fraction = 0; // ticks
    int dayOfWeek = -1;
    enum class Mark { None, AM, PM } mark = Mark::None;
    bool twoDigitYear = false;
    bool hour12 = false;
};

// Moves through the text once, without going back to an earlier token. It keeps a view and a
// reference, so the text and the culture must outlive it.
class Reader {
public:
    Reader(std::string_view text, const Culture& culture) : _text(text), _culture(culture) {}

    bool Read(const std::vector<Token>& tokens, Parsed& parsed) {
        for (const Token& token : tokens) {
            bool ok = false;
            switch (token.kind) {
            case Token::Kind::Literal: ok = Match(token.literal); break;
            case Token::Kind::DateSeparator: ok = Match(_culture.DateSeparator()); break;
            case Token::Kind::TimeSeparator: ok = Match(_culture.TimeSeparator()); break;
            case Token::Kind::Field: ok = ReadField(token, parsed); break;
            }
            if (!ok) {
                return false;
            }
        }
        // Leftover text is a failure; without this check a date-only pattern would accept a text
        // that also has a time and drop the time.
        return _position == _text.size();
    }

private:
    // Compares bytes exactly, so literals and separators are case-sensitive, unlike names. An
    // empty text always matches.
    bool Match(std::string_view expected) {
        if (_text.substr(_position).starts_with(expected)) {
            _position += expected.size();
            return true;
        }
        return false;
    }

    // Takes as many digits as it can up to `maximum`. Position and `value` change only on success.
    bool ReadDigits(int minimum, int maximum, int& value) {
        int count = 0;
        int result = 0;
        while (count < maximum && _position + static_cast<size_t>(count) < _text.size()) {
            char c = _text[_position + static_cast<size_t>(count)];
            if (c < '0' || c > '9') {
                break;
            }
            // A number beyond int is no field of a date; refused before it could overflow.
            if (result > (std::numeric_limits<int>::max() - (c - '0')) / 10) {
                // After 214748364, a next digit 7 still fits an int and an 8 does not.
                return false;
            }
            result = result * 10 + (c - '0');
            ++count;
        }
        if (count < minimum) {
            return false;
        }
        _position += static_cast<size_t>(count);
        value = result;
        return true;
    }

    // Index of the longest name that the text continues with, case-insensitively; -1 for none.
    int ReadName(const std::vector<const std::string*>& names) {
        int best = -1;
        size_t bestLength = 0;
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string& name = *names[i];
            // Only a strictly longer name can replace the best so far, so "červenec" is not cut
            // short to "červen", and of two equally long matches the earlier one wins. Empty names
            // are skipped since they would match anywhere.
            if (name.empty() || name.size() <= bestLength || _text.size() - _position < name.size()) {
                continue;
            }
            if (Fold(_text.substr(_position, name.size())) == Fold(name)) {
                best = static_cast<int>(i);
                bestLength = name.size();
            }
        }
        _position += bestLength;
        return best;
    }

    // A part given twice must agree with itself: a day read as 5 and later as 6 makes the parse
    // fail.
    static bool Set(int& slot, int value) {
        if (slot != -1 && slot != value) {
            return false;
        }
        slot = value;
        return true;
    }

    bool ReadNumber(const Token& token, int& slot) {
        int value = 0;
        // A one-letter field takes one or two digits, a longer one exactly two.
        return ReadDigits(token.count == 1 ? 1 : 2, 2, value) && Set(slot, value);
    }

    bool ReadField(const Token& token, Parsed& parsed) {
        int value = 0;
        std::vector<const std::string*> names;
        switch (token.letter) {
        case 'd':
            if (token.count <= 2) {
                return ReadNumber(token, parsed.day);
            }
            for (int d = 0; d < 7; ++d) {
                auto day = static_cast<DayOfWeek>(d);
                names.push_back(token.count == 3 ? &_culture.AbbreviatedDayName(day) : &_culture.DayName(day));
            }
            value = ReadName(names);
            // The index equals the DayOfWeek value, as the names were added in that order.
            // Complete compares it with the computed date.
            return value >= 0 && Set(parsed.dayOfWeek, value);
        case 'M':
            if (token.count <= 2) {
                return ReadNumber(token, parsed.month);
            }
            for (int m = 1; m <= 12; ++m) {
                names.push_back(token.count == 3 ? &_culture.AbbreviatedMonthName(m) : &_culture.MonthName(m));
            }
            value = ReadName(names);
            // The list starts with month 1 at index 0. Named and numeric months share one slot, so
            // they must agree when both appear.
            return value >= 0 && Set(parsed.month, value + 1);
        case 'y':
            if (token.count <= 2) {
                parsed.twoDigitYear = true;
            }
            // "y" takes one or two digits; longer runs take exactly as many digits as letters.
            return ReadDigits(token.count == 1 ? 1 : token.count, token.count == 1 ? 2 : token.count, value) &&
                   Set(parsed.year, value);
        case 'h':
            parsed.hour12 = true;
            return ReadNumber(token, parsed.hour);
        case 'H': return ReadNumber(token, parsed.hour);
        case 'm': return ReadNumber(token, parsed.minute);
        case 's': return ReadNumber(token, parsed.second);
        case 'f':
        case 'F': {
            size_t start = _position;
            // 'f' demands all its digits while 'F' accepts fewer, even none.
            if (!ReadDigits(token.letter == 'f' ? token.count : 0, token.count, value)) {
                return false;
            }
            auto digits = static_cast<int>(_position - start);
            std::int64_t ticks = value;
            // Scales to ticks by the digits really read: "25" gives 25 * 100000 = 2500000.
            for (int i = digits; i < 7; ++i) {
                ticks *= 10;
            }
            parsed.fraction = ticks;
            return true;
        }
        case 't': {
            const std::string& am = _culture.AMDesignator();
            const std::string& pm = _culture.PMDesignator();
            // A culture without designators has nothing to read here, and the field succeeds
            // without moving.
            if (am.empty() && pm.empty()) {
                return true;
            }
            std::string amText = token.count == 1 ? FirstCharacter(am) : am;
            std::string pmText = token.count == 1 ? FirstCharacter(pm) : pm;
            value = ReadName({&amText, &pmText});
            if (value < 0) {
                return false;
            }
            auto mark = value == 0 ? Parsed::Mark::AM : Parsed::Mark::PM;
            if (parsed.mark != Parsed::Mark::None && parsed.mark != mark) {
                return false;
            }
            parsed.mark = mark;
            return true;
        }
        default: return false;
        }
    }

    std::string_view _text;
    const Culture& _culture;
    size_t _position = 0;
};

// Turns the parts read into a date, or nullopt when they contradict each other or name no real
// date.
std::optional<DateTime> Complete(Parsed parsed) {
    if (parsed.year != -1 && parsed.twoDigitYear && parsed.year < 100) {
        // Two-digit years 00-49 become 2000-2049, and 50-99 become 1950-1999.
        parsed.year += parsed.year <= 49 ? 2000 : 1900;
    }
    if (parsed.year == -1 || parsed.month == -1 || parsed.day == -1) {
        DateTime now = DateTime::Now();
        // With no date part at all, as in a time-only pattern, today is used; a year alone means
        // its first of January. Otherwise a missing year is the current one, and a missing month
        // or day is 1.
        if (parsed.month == -1 && parsed.day == -1) {
            if (parsed.year == -1) {
                parsed.year = now.Year();
                parsed.month = now.Month();
                parsed.day = now.Day();
            } else {
                parsed.month = 1;
                parsed.day = 1;
            }
        } else {
            if (parsed.year == -1) {
                parsed.year = now.Year();
            }
            if (parsed.month == -1) {
                parsed.month = 1;
            }
            if (parsed.day == -1) {
                parsed.day = 1;
            }
        }
    }
    int hour = parsed.hour == -1 ? 0 : parsed.hour;
    if (parsed.hour12) {
        if (hour > 12) {
            return std::nullopt;
        }
        if (parsed.mark == Parsed::Mark::PM) {
            // On the 12-hour clock 12 PM stays 12 and 1 PM becomes 13, while 12 AM, or 12 without
            // a designator, becomes 0.
            hour = hour == 12 ? 12 : hour + 12;
        } else if (hour == 12) {
            hour = 0;
        }
    } else if ((parsed.mark == Parsed::Mark::AM && hour >= 12) || (parsed.mark == Parsed::Mark::PM && hour < 12)) {
        // With a 24-hour field the designator adds nothing but must not contradict the hour: 13
        // with AM is refused.
        return std::nullopt;
    }
    try {
        DateTime result(parsed.year, parsed.month, parsed.day, hour, parsed.minute == -1 ? 0 : parsed.minute,
                        parsed.second == -1 ? 0 : parsed.second);
        result = result.AddTicks(parsed.fraction);
        // A weekday name never selects a date; it can only confirm the one computed from the other
        // parts.
        if (parsed.dayOfWeek != -1 && static_cast<int>(result.DayOfWeek()) != parsed.dayOfWeek) {
            return std::nullopt;
        }
        return result;
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
}

std::optional<DateTime> ParseTokens(std::string_view text, const std::vector<Token>& tokens, const Culture& culture) {
    // A fresh record for each attempt, because a failed Read leaves the parts it had already
    // filled.
    Parsed parsed;
    Reader reader(text, culture);
    if (!reader.Read(tokens, parsed)) {
        return std::nullopt;
    }
    return Complete(parsed);
}

// Day, month, hour, minute and second fields with one or two digits; the year as `yearDigits` digits.
std::vector<Token> Lenient(std::vector<Token> tokens, int yearDigits) {
    for (Token& token : tokens) {
        if (token.kind != Token::Kind::Field) {
            continue;
        }
        if (token.letter == 'y') {
            token.count = yearDigits;
        } else if (token.letter != 't' && token.count == 2) {
            // Count 1 makes ReadNumber accept one or two digits. Names, with three or more
            // letters, keep their count.
            token.count = 1;
        }
    }
    return tokens;
}

// Takes `first` by value, so the caller's date tokens stay reusable for the next time pattern.
std::vector<Token> Join(std::vector<Token> first, const std::vector<Token>& second) {
    AppendLiteral(first, " ");
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

} // namespace

std::string DateFormat::Format(const DateTime& value, std::string_view pattern, const Culture& culture) {
    std::string result;
    for (const Token& token : Tokenize(ExpandStandardPattern(pattern, culture))) {
        switch (token.kind) {
        // `continue` moves on to the next token, while `break` for a field leaves this switch and
        // reaches the field handling below.
        case Token::Kind::Literal: result += token.literal; continue;
        case Token::Kind::DateSeparator: result += culture.DateSeparator(); continue;
        case Token::Kind::TimeSeparator: result += culture.TimeSeparator(); continue;
        case Token::Kind::Field: break;
        }
        int n = token.count;
        switch (token.letter) {
        case 'd':
            if (n <= 2) {
                result += Digits(value.Day(), n);
            } else {
                result += n == 3 ? culture.AbbreviatedDayName(value.DayOfWeek()) : culture.DayName(value.DayOfWeek());
            }
            break;
        case 'M':
            if (n <= 2) {
                result += Digits(value.Month(), n);
            } else {
                result += n == 3 ? culture.AbbreviatedMonthName(value.Month()) : culture.MonthName(value.Month());
            }
            break;
        // For the year 2005, "y" gives "5", "yy" gives "05" and "yyyy" gives "2005".
        case 'y': result += n <= 2 ? Digits(value.Year() % 100, n) : Digits(value.Year(), n); break;
        // Hours 0 and 12 both show as 12; 13 shows as 1.
        case 'h': result += Digits(value.Hour() % 12 == 0 ? 12 : value.Hour() % 12, std::min(n, 2)); break;
        case 'H': result += Digits(value.Hour(), std::min(n, 2)); break;
        case 'm': result += Digits(value.Minute(), std::min(n, 2)); break;
        case 's': result += Digits(value.Second(), std::min(n, 2)); break;
        case 'f':
        case 'F': {
            std::int64_t fraction = value.Ticks() % TimeSpan::TicksPerSecond;
            // Drops the surplus decimals without rounding: 1234567 ticks with "fff" give 123.
            for (int i = n; i < 7; ++i) {
                fraction /= 10;
            }
            std::string digits = Digits(fraction, n);
            if (token.letter == 'F') {
                // When the digits are all zeros the search returns npos, and npos + 1 is 0, so
                // everything is erased. The point written just before then goes too: "ss.FFF"
                // gives "07.5" for 7.5 seconds and "07" for 7.
                digits.erase(digits.find_last_not_of('0') + 1);
                if (digits.empty() && !result.empty() && result.back() == '.') {
                    result.pop_back();
                }
            }
            result += digits;
            break;
        }
        case 't': {
            const std::string& designator = value.Hour() < 12 ? culture.AMDesignator() : culture.PMDesignator();
            result += n == 1 ? FirstCharacter(designator) : designator;
            break;
        }
        default: break;
        }
    }
    return result;
}

std::optional<DateTime> DateFormat::ParseExact(std::string_view text, std::string_view pattern, const Culture& culture) {
    // Refused here because the expansion would otherwise read an empty pattern as short date plus
    // long time.
    if (pattern.empty()) {
        return std::nullopt;
    }
    try {
        // The text is not trimmed, so surrounding blanks must be part of the pattern. A bad
        // pattern gives nullopt, just as a text that does not match.
        return ParseTokens(text, Tokenize(ExpandStandardPattern(pattern, culture)), culture);
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

// Trims blanks, then tries 13 layouts: for four and then two year digits, the date alone and with
// each of four times, followed by three ISO forms.
std::optional<DateTime> DateFormat::Parse(std::string_view text, const Culture& culture) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) {
        return std::nullopt;
    }
    text = text.substr(begin, text.find_last_not_of(" \t") - begin + 1);

    std::vector<Token> date = Tokenize(culture.ShortDatePattern());
    std::vector<std::vector<Token>> times = {
        Lenient(Tokenize(culture.LongTimePattern()), 4), Lenient(Tokenize(culture.ShortTimePattern()), 4),
        Tokenize("H:m:s"), Tokenize("H:m")};
    std::vector<std::vector<Token>> candidates;
    for (int yearDigits : {4, 2}) {
        std::vector<Token> lenientDate = Lenient(date, yearDigits);
        candidates.push_back(lenientDate);
        for (const auto& time : times) {
            candidates.push_back(Join(lenientDate, time));
        }
    }
    // Quoted separators keep these forms independent of the culture.
    for (const char* iso : {"yyyy'-'M'-'d", "yyyy'-'M'-'d H':'m':'s", "yyyy'-'M'-'d'T'H':'m':'s"}) {
        candidates.push_back(Tokenize(iso));
    }
    for (const auto& candidate : candidates) {
        if (auto result = ParseTokens(text, candidate, culture)) {
            return result;
        }
    }
    return std::nullopt;
}

} // namespace Corvane::Helpers
