/*
 * Measures the distance between two dates in calendar or clock units, rewrites date texts between
 * a day-first slash form and a year-first hyphen form, and reads a duration text into a TimeSpan.
 * The two rewriters work on characters, not bytes: they locate separators, cut out the pieces
 * between them and pad these with zeros, without checking that the pieces are digits or form a
 * real date. The duration parser is stricter: it goes once from left to right and reports a
 * rejected text as a FormatError.
 */
#include "helpers/DateAndTime.h"

#include "helpers/Culture.h"
#include "helpers/Errors.h"
#include "helpers/Utf8.h"

#include <stdexcept>
#include <vector>

namespace Corvane::Helpers {

namespace {

constexpr std::size_t NotFound = static_cast<std::size_t>(-1);

// A text seen as characters, with the index-based operations the conversions need.
class Characters {
public:
    explicit Characters(std::string_view text) : _characters(Utf8::Characters(text)) {}

    std::size_t Size() const { return _characters.size(); }

    std::size_t IndexOf(char32_t c, std::size_t start = 0) const {
        for (std::size_t i = start; i < _characters.size(); ++i) {
            if (_characters[i].codePoint == c) {
                return i;
            }
        }
        return NotFound;
    }

    // `count` characters from `start`; std::out_of_range when that reaches past the end.
    std::string Substring(std::size_t start, std::size_t count) const {
        // Comparing `count` with the room left, instead of adding it to `start`, keeps a huge
        // count from wrapping past the check.
        if (start > _characters.size() || count > _characters.size() - start) {
            throw std::out_of_range("Index and length must refer to a location within the string.");
        }
        std::string result;
        for (std::size_t i = start; i < start + count; ++i) {
            result += _characters[i].bytes;
        }
        return result;
    }

    // The characters strictly between two indexes; std::out_of_range when `end` comes before `start`.
    std::string Between(std::size_t start, std::size_t end) const {
        if (end <= start) {
            throw std::out_of_range("Index and length must refer to a location within the string.");
        }
        return Substring(start + 1, end - start - 1);
    }

private:
    std::vector<Utf8::Character> _characters;
};

// The width counts characters. A longer text comes back whole, and an empty one becomes all zeros.
std::string PadLeft(std::string text, std::size_t width) {
    std::size_t length = Utf8::Length(text);
    if (length < width) {
        text.insert(0, width - length, '0');
    }
    return text;
}

// Wraps searches whose result goes into arithmetic: NotFound + 1 wraps to 0, so a following search
// would silently start again at the beginning of the text.
std::size_t Required(std::size_t index) {
    if (index == NotFound) {
        throw std::out_of_range("The text lacks a separator.");
    }
    return index;
}

// Goes back 0 to 6 days and keeps the time of day. With Monday (1) as first day, a Sunday (0)
// gives (0 - 1 + 7) % 7 = 6; the added 7 keeps the remainder from going negative.
DateTime WeekStart(DateTime date, DayOfWeek firstDay) {
    int back = (static_cast<int>(date.DayOfWeek()) - static_cast<int>(firstDay) + 7) % 7;
    return date.AddDays(-back);
}

} // namespace

// Units taken from ticks count whole elapsed spans, truncated toward zero, while Month, Quarter
// and Year compare calendar fields alone. From 31 December 23:00 to 1 January 01:00, Day gives 0
// but Month and Year give 1.
std::int64_t DateAndTime::DateDiff(DateInterval intervalType, DateTime dateOne, DateTime dateTwo) {
    std::int64_t ticks = (dateTwo - dateOne).Ticks();
    std::int64_t monthDifference =
        (dateTwo.Year() - dateOne.Year()) * std::int64_t{12} + (dateTwo.Month() - dateOne.Month());
    switch (intervalType) {
    case DateInterval::Day:
    case DateInterval::DayOfYear: return ticks / TimeSpan::TicksPerDay;
    case DateInterval::Hour: return ticks / TimeSpan::TicksPerHour;
    case DateInterval::Minute: return ticks / TimeSpan::TicksPerMinute;
    case DateInterval::Second: return ticks / TimeSpan::TicksPerSecond;
    case DateInterval::Month: return monthDifference;
    case DateInterval::Quarter:
        // (month + 2) / 3 maps months 1-12 to quarters 1-4. November 2023 to February 2024 gives 1
        // - 4 + 4 * 1 = 1.
        return (dateTwo.Month() + 2) / 3 - (dateOne.Month() + 2) / 3 + 4 * (dateTwo.Year() - dateOne.Year());
    case DateInterval::Weekday: return ticks / TimeSpan::TicksPerDay / 7;
    case DateInterval::WeekOfYear: {
        DayOfWeek firstDay = Culture::Current().FirstDayOfWeek();
        TimeSpan between = WeekStart(dateTwo, firstDay) - WeekStart(dateOne, firstDay);
        return between.Ticks() / TimeSpan::TicksPerDay / 7;
    }
    case DateInterval::Year: return dateTwo.Year() - dateOne.Year();
    }
    return 0;
}

// Turns "5/3/2024 10:20:30" into "2024-03-05 10:20:30". The placeholder text gives nullopt, while
// a missing slash or a piece that is too short throws std::out_of_range.
std::optional<std::string> DateAndTime::SplittaDataOra(std::string_view dataora) {
    if (dataora == "Data non inserita") {
        return std::nullopt;
    }
    Characters text(dataora);
    std::size_t p1 = Required(text.IndexOf(U'/'));
    std::size_t p2 = Required(text.IndexOf(U'/', p1 + 1));
    std::size_t sp = text.IndexOf(U' ');
    std::string result = text.Substring(p2 + 1, 4) + "-" + PadLeft(text.Between(p1, p2), 2) + "-" +
                         PadLeft(text.Substring(0, p1), 2);
    if (sp == NotFound) {
        return result + " 00:00:01";
    }
    // The time is cut at fixed offsets from the first space, so hour, minute and second must each
    // have two digits.
    return result + " " + text.Substring(sp + 1, 2) + ":" + text.Substring(sp + 4, 2) + ":" + text.Substring(sp + 7, 2);
}

// Turns "2024-3-5 9:5:7" into "05/03/2024 09:05:07". The time is required here, and whatever
// follows the second colon is kept as the seconds.
std::string DateAndTime::ToIT(std::string_view dataora) {
    Characters text(dataora);
    std::size_t h1 = Required(text.IndexOf(U'-'));
    std::size_t h2 = Required(text.IndexOf(U'-', h1 + 1));
    std::size_t sp = Required(text.IndexOf(U' '));
    std::size_t c1 = Required(text.IndexOf(U':'));
    std::size_t c2 = Required(text.IndexOf(U':', c1 + 1));
    return PadLeft(text.Between(h2, sp), 2) + "/" + PadLeft(text.Between(h1, h2), 2) + "/" + text.Substring(0, h1) +
           " " + PadLeft(text.Between(sp, c1), 2) + ":" + PadLeft(text.Between(c1, c2), 2) + ":" +
           PadLeft(text.Substring(c2 + 1, text.Size() - c2 - 1), 2);
}

namespace {

class DurationReader {
public:
    explicit DurationReader(std::string_view text) : _text(text) {}

    bool Next(char c) {
        if (_position < _text.size() && _text[_position] == c) {
            ++_position;
            return true;
        }
        return false;
    }

    // 1 to `maxDigits` digits.
    std::int64_t Number(std::size_t maxDigits, std::size_t* digits = nullptr) {
        std::int64_t value = 0;
        std::size_t count = 0;
        while (_position < _text.size() && _text[_position] >= '0' && _text[_position] <= '9') {
            if (++count > maxDigits) {
                Fail();
            }
            value = value * 10 + (_text[_position] - '0');
            ++_position;
        }
        if (count == 0) {
            Fail();
        }
        if (digits != nullptr) {
            *digits = count;
        }
        return value;
    }

    bool AtEnd() const { return _position == _text.size(); }

    // Being [[noreturn]], this lets ToTimeSpan end in a handler without a return value.
    [[noreturn]] void Fail() const {
        throw FormatError("String '" + std::string(_text) + "' was not recognized as a valid TimeSpan.");
    }

private:
    std::string_view _text;
    std::size_t _position = 0;
};

} // namespace

TimeSpan DateAndTime::ToTimeSpan(std::string_view ora) {
    std::size_t begin = ora.find_first_not_of(" \t");
    std::string_view text =
        begin == std::string_view::npos ? std::string_view() : ora.substr(begin, ora.find_last_not_of(" \t") - begin + 1);
    DurationReader reader(text);
    bool negative = reader.Next('-');
    std::int64_t days = 0;
    // The first number is provisional: it holds hours until a following '.' shows that it was
    // days. Hence the eight digits allowed here, with the range of hours checked later.
    std::int64_t hours = reader.Number(8);
    if (reader.Next('.')) {
        days = hours;
        hours = reader.Number(2);
    }
    if (!reader.Next(':')) {
        reader.Fail();
    }
    std::int64_t minutes = reader.Number(2);
    std::int64_t seconds = 0;
    std::int64_t fraction = 0;
    if (reader.Next(':')) {
        seconds = reader.Number(2);
        if (reader.Next('.')) {
            std::size_t digits = 0;
            fraction = reader.Number(7, &digits);
            // Scales the digits to ticks, seven decimals of a second: ".5" is read as 5 with one
            // digit and becomes 5000000.
            for (; digits < 7; ++digits) {
                fraction *= 10;
            }
        }
    }
    if (!reader.AtEnd() || hours > 23 || minutes > 59 || seconds > 59) {
        reader.Fail();
    }
    try {
        TimeSpan span = TimeSpan(days, hours, minutes, seconds) + TimeSpan(fraction);
        return negative ? -span : span;
    } catch (const std::out_of_range&) {
        // Eight digits of days can exceed what a TimeSpan holds; its overflow error is turned into
        // the same FormatError as bad syntax.
        reader.Fail();
    }
}

} // namespace Corvane::Helpers
