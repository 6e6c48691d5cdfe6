/*
 * Supplies the separators, patterns and names that dates and numbers are written with, either from
 * a fixed English table or from ICU's locale data. A locale name is reduced to an ICU id and
 * looked up in a cache; on a miss its ICU patterns are split into parts and rebuilt in the
 * library's own pattern syntax. The resulting data is immutable and shared by pointer, so copies
 * of a Culture are cheap and can be read without a lock. One mutex guards the cache and the
 * process-wide current culture, and the lookup helpers expect their caller to hold it already.
 */
#include "helpers/Culture.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <array>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace Corvane::Helpers {

struct Culture::Data {
    // A language tag such as "it-IT"; empty for the invariant culture, which never sets it.
    std::string name;
    std::string dateSeparator;
    std::string timeSeparator;
    std::string decimalSeparator;
    std::string groupSeparator;
    // The three patterns are in the library's own syntax, with backslash escapes, not in ICU's
    // quoted form.
    std::string shortDatePattern;
    std::string longTimePattern;
    std::string shortTimePattern;
    DayOfWeek firstDayOfWeek = DayOfWeek::Sunday;
    std::string amDesignator;
    std::string pmDesignator;
    // Index 0 is January, so callers with a month of 1..12 subtract one.
    std::array<std::string, 12> monthNames;
    std::array<std::string, 12> abbreviatedMonthNames;
    // Indexed by the numeric value of DayOfWeek, Sunday being 0; the order of the entries must
    // follow that enum.
    std::array<std::string, 7> dayNames;
    std::array<std::string, 7> abbreviatedDayNames;
};

namespace {

std::string ToUtf8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

// U_FAILURE is false for ICU's warning codes, such as the one reporting fallback to default data,
// so only real errors throw.
void Check(UErrorCode status, const std::string& what) {
    if (U_FAILURE(status)) {
        throw std::runtime_error(what + ": " + u_errorName(status));
    }
}

std::shared_ptr<const Culture::Data> MakeInvariant() {
    auto data = std::make_shared<Culture::Data>();
    data->dateSeparator = "/";
    data->timeSeparator = ":";
    data->decimalSeparator = ".";
    data->groupSeparator = ",";
    data->shortDatePattern = "MM/dd/yyyy";
    data->longTimePattern = "HH:mm:ss";
    data->shortTimePattern = "HH:mm";
    data->firstDayOfWeek = DayOfWeek::Sunday;
    data->amDesignator = "AM";
    data->pmDesignator = "PM";
    data->monthNames = {"January", "February", "March",     "April",   "May",      "June",
                        "July",    "August",   "September", "October", "November", "December"};
    data->abbreviatedMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    data->dayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    data->abbreviatedDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    return data;
}

const std::shared_ptr<const Culture::Data>& InvariantData() {
    // Built once, on first use, and the language makes that initialisation thread-safe. This is
    // why Invariant() needs no mutex, and IsInvariant() relies on there being just this one
    // object.
    static const std::shared_ptr<const Culture::Data> data = MakeInvariant();
    return data;
}

// "it_IT.UTF-8@euro" -> "it_IT"; "it-IT" -> "it_IT".
std::string LocaleId(std::string_view name) {
    // When neither "." nor "@" occurs, find_first_of gives npos and substr keeps the whole name.
    // "C.UTF-8" becomes "C", which then counts as invariant.
    std::string id(name.substr(0, name.find_first_of(".@")));
    for (char& c : id) {
        if (c == '-') {
            c = '_';
        }
    }
    return id;
}

bool IsInvariantName(const std::string& id) { return id.empty() || id == "C" || id == "POSIX"; }

// ICU builds a Locale even for a language it has no data for, so the language is checked against
// the available list. Only the language is compared: "it_XX" passes because "it" is available,
// while an id without a language is refused.
bool IsKnownLanguage(const icu::Locale& locale) {
    if (locale.isBogus() || std::string_view(locale.getLanguage()).empty()) {
        return false;
    }
    int32_t count = 0;
    const icu::Locale* available = icu::Locale::getAvailableLocales(count);
    for (int32_t i = 0; i < count; ++i) {
        if (std::string_view(available[i].getLanguage()) == locale.getLanguage()) {
            return true;
        }
    }
    return false;
}

// An ICU pattern split into fields (runs of one letter) and literal text.
struct PatternPart {
    // Tells which of the other members count: letter and count for a field, literal for text.
    bool isField = false;
    char16_t letter = 0;
    int count = 0;
    icu::UnicodeString literal;
};

// Walks the pattern once, unquoting literal text as it goes. "d 'de' MMM" gives the field d with
// count 1, the literal " de ", and the field M with count 3.
std::vector<PatternPart> SplitIcuPattern(const icu::UnicodeString& pattern) {
    std::vector<PatternPart> parts;
    // Appends to the trailing literal or starts a new one after a field, so two literals are never
    // neighbours. SeparatorAfter depends on this when it looks for field, literal, field.
    auto literal = [&parts]() -> icu::UnicodeString& {
        if (parts.empty() || parts.back().isField) {
            parts.push_back({});
        }
        return parts.back().literal;
    };
    int32_t i = 0;
    const int32_t length = pattern.length();
    while (i < length) {
        char16_t c = pattern.charAt(i);
        if (c == u'\'') {
            // Outside quotes, a doubled apostrophe is one apostrophe and opens no quoted section.
            if (i + 1 < length && pattern.charAt(i + 1) == u'\'') {
                literal().append(u'\'');
                i += 2;
                continue;
            }
            ++i;
            // Copies quoted text up to the closing apostrophe, letters included, so they are not
            // taken for fields. A doubled apostrophe inside stands for one; without a closing one
            // the rest of the pattern is literal.
            while (i < length) {
                if (pattern.charAt(i) == u'\'') {
                    if (i + 1 < length && pattern.charAt(i + 1) == u'\'') {
                        literal().append(u'\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                literal().append(pattern.charAt(i));
                ++i;
            }
        } else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
            int count = 0;
            while (i < length && pattern.charAt(i) == c) {
                ++count;
                ++i;
            }
            parts.push_back({true, c, count, {}});
        } else {
            // Narrow and ordinary no-break spaces stand for a plain blank in our patterns.
            literal().append(c == u'\u202F' || c == u'\u00A0' ? u' ' : c);
            ++i;
        }
    }
    return parts;
}

// The literal text between the first field of one of `first` and the next field.
std::string SeparatorAfter(const std::vector<PatternPart>& parts, std::u16string_view first, const char* fallback) {
    // Only the first matching field is considered. "dd/MM/yy" gives "/" and "d. M. yyyy" gives ".
    // ", blank included; if that field is last or directly followed by another field, the fallback
    // is used.
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].isField && first.find(parts[i].letter) != std::u16string_view::npos) {
            if (i + 2 < parts.size() && !parts[i + 1].isField && parts[i + 2].isField) {
                return ToUtf8(parts[i + 1].literal);
            }
            break;
        }
    }
    return fallback;
}

std::string Repeat(char c, int count) { return std::string(static_cast<size_t>(count), c); }

// Our custom pattern for an ICU pattern.
std::string ConvertPattern(const std::vector<PatternPart>& parts, const std::string& dateSeparator,
                           const std::string& timeSeparator) {
    std::string result;
    for (const PatternPart& part : parts) {
        if (!part.isField) {
            std::string text = ToUtf8(part.literal);
            for (char c : text) {
                // "/" and ":" are left bare only when they are the culture's own separator.
                // Otherwise they are escaped along with letters and the other special characters,
                // so the literal " de " becomes " \d\e ". Bytes of non-ASCII characters match none
                // of these tests and pass unchanged.
                if (c == '/' && dateSeparator == "/") {
                    result += '/';
                } else if (c == ':' && timeSeparator == ":") {
                    result += ':';
                } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '/' || c == ':' || c == '"' ||
                           c == '\'' || c == '%' || c == '\\') {
                    result += '\\';
                    result += c;
                } else {
                    result += c;
                }
            }
            continue;
        }
        int n = part.count;
        switch (part.letter) {
        // Any year width becomes four digits, so "dd/MM/yy" turns into "dd/MM/yyyy". The other
        // fields keep their width up to the longest form used here.
        case u'y': case u'u': case u'Y': result += "yyyy"; break;
        case u'M': case u'L': result += Repeat('M', std::min(n, 4)); break;
        case u'd': result += Repeat('d', std::min(n, 2)); break;
        case u'E': case u'c': case u'e': result += n <= 3 ? "ddd" : "dddd"; break;
        case u'a': case u'b': case u'B': result += "tt"; break;
        case u'h': case u'K': result += Repeat('h', std::min(n, 2)); break;
        case u'H': case u'k': result += Repeat('H', std::min(n, 2)); break;
        case u'm': result += Repeat('m', std::min(n, 2)); break;
        case u's': result += Repeat('s', std::min(n, 2)); break;
        case u'S': result += Repeat('f', std::min(n, 7)); break;
        default: break; // eras, zones and the like have no place in these patterns
        }
    }
    // A dropped field may leave a blank at either end.
    size_t begin = result.find_first_not_of(' ');
    size_t end = result.find_last_not_of(' ');
    // A result of blanks alone, or an empty one, has no first non-blank and yields an empty
    // string.
    return begin == std::string::npos ? std::string() : result.substr(begin, end - begin + 1);
}

icu::UnicodeString IcuPattern(icu::DateFormat* format, const std::string& what) {
    // The cast of a null pointer is null as well, so a factory that returned no format ends in the
    // same exception as one of another class.
    auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format);
    if (simple == nullptr) {
        throw std::runtime_error("No date pattern for " + what);
    }
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    return pattern;
}

// Every ICU call that takes the status is followed by a Check before its result is used. ICU
// functions do nothing when handed a failed status, so an unchecked error would silently carry
// over into the later calls.
std::shared_ptr<const Culture::Data> MakeCulture(const icu::Locale& locale) {
    auto data = std::make_shared<Culture::Data>();
    UErrorCode status = U_ZERO_ERROR;
    data->name = locale.toLanguageTag<std::string>(status);
    Check(status, "Culture name");

    std::unique_ptr<icu::DateFormat> shortDate(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale));
    std::unique_ptr<icu::DateFormat> mediumTime(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale));
    std::unique_ptr<icu::DateFormat> shortTime(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    auto dateParts = SplitIcuPattern(IcuPattern(shortDate.get(), data->name));
    auto longTimeParts = SplitIcuPattern(IcuPattern(mediumTime.get(), data->name));
    auto shortTimeParts = SplitIcuPattern(IcuPattern(shortTime.get(), data->name));
    // The separators must be known before the patterns are converted, since ConvertPattern
    // compares literals with them. Weekday letters are left out of the search, so text after a
    // leading weekday is not taken for the date separator. The short time pattern uses the
    // separator found in the longer one.
    data->dateSeparator = SeparatorAfter(dateParts, u"yuYMLd", "/");
    data->timeSeparator = SeparatorAfter(longTimeParts, u"hHkK", ":");
    data->shortDatePattern = ConvertPattern(dateParts, data->dateSeparator, data->timeSeparator);
    data->longTimePattern = ConvertPattern(longTimeParts, data->dateSeparator, data->timeSeparator);
    data->shortTimePattern = ConvertPattern(shortTimeParts, data->dateSeparator, data->timeSeparator);

    icu::DecimalFormatSymbols numbers(locale, status);
    Check(status, "Number symbols of " + data->name);
    data->decimalSeparator = ToUtf8(numbers.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
    data->groupSeparator = ToUtf8(numbers.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol));

    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(locale, status));
    Check(status, "Calendar of " + data->name);
    UCalendarDaysOfWeek first = calendar->getFirstDayOfWeek(status);
    Check(status, "First day of week of " + data->name);
    // ICU counts weekdays from UCAL_SUNDAY = 1 and DayOfWeek from 0: Monday is 2 in ICU and 2 - 1
    // = 1 here.
    data->firstDayOfWeek = static_cast<DayOfWeek>(static_cast<int>(first) - UCAL_SUNDAY);

    icu::DateFormatSymbols symbols(locale, status);
    Check(status, "Date symbols of " + data->name);
    int32_t count = 0;
    const icu::UnicodeString* amPm = symbols.getAmPmStrings(count);
    // With fewer than two strings both designators stay empty.
    if (count >= 2) {
        data->amDesignator = ToUtf8(amPm[0]);
        data->pmDesignator = ToUtf8(amPm[1]);
    }
    // Copies as many names as the target holds, starting at offset; entries ICU does not supply
    // stay empty and surplus ones are ignored. With offset 1, target[0] takes names[1], Sunday.
    // The strings are copied because the arrays belong to symbols, which is destroyed on return.
    auto fill = [](auto& target, const icu::UnicodeString* names, int32_t available, int32_t offset) {
        for (size_t i = 0; i < target.size(); ++i) {
            int32_t index = static_cast<int32_t>(i) + offset;
            if (index < available) {
                target[i] = ToUtf8(names[index]);
            }
        }
    };
    const icu::UnicodeString* names =
        symbols.getMonths(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
    fill(data->monthNames, names, count, 0);
    names = symbols.getMonths(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::ABBREVIATED);
    fill(data->abbreviatedMonthNames, names, count, 0);
    // ICU's weekday arrays start at index 1 (UCAL_SUNDAY).
    names = symbols.getWeekdays(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
    fill(data->dayNames, names, count, 1);
    names = symbols.getWeekdays(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::ABBREVIATED);
    fill(data->abbreviatedDayNames, names, count, 1);
    return data;
}

// Guards the cache in FindCulture and the pointer in CurrentData. It is not recursive, so those
// two helpers must not lock it themselves.
std::mutex& CultureMutex() {
    static std::mutex mutex;
    return mutex;
}

// Caller holds CultureMutex().
std::shared_ptr<const Culture::Data> FindCulture(std::string_view name) {
    std::string id = LocaleId(name);
    if (IsInvariantName(id)) {
        return InvariantData();
    }
    // Keyed by the reduced id, so "it-IT" and "it_IT.UTF-8" share one entry. Entries are never
    // removed, and a name that fails to load is not stored, so it is tried again next time.
    static std::map<std::string, std::shared_ptr<const Culture::Data>> cache;
    if (auto found = cache.find(id); found != cache.end()) {
        return found->second;
    }
    icu::Locale locale(id.c_str());
    if (!IsKnownLanguage(locale)) {
        throw std::invalid_argument("Culture is not supported: " + std::string(name));
    }
    auto data = MakeCulture(locale);
    cache.emplace(id, data);
    return data;
}

// Caller holds CultureMutex().
std::shared_ptr<const Culture::Data>& CurrentData() {
    // Starts from the environment on first use: LC_ALL wins over LANG, and an empty LC_ALL counts
    // as unset. An unsupported name falls back to the invariant culture, but a std::runtime_error
    // from ICU data passes through and the initialisation is attempted again on the next call.
    static std::shared_ptr<const Culture::Data> current = [] {
        const char* name = std::getenv("LC_ALL");
        if (name == nullptr || *name == '\0') {
            name = std::getenv("LANG");
        }
        try {
            // A string_view must not be built from a null pointer, so an unset LANG becomes "",
            // which selects the invariant culture.
            return FindCulture(name == nullptr ? "" : name);
        } catch (const std::invalid_argument&) {
            return InvariantData();
        }
    }();
    return current;
}

} // namespace

// Throws std::invalid_argument when ICU does not know the language; an empty name, "C" and "POSIX"
// give the invariant culture.
Culture::Culture(std::string_view name) {
    std::lock_guard lock(CultureMutex());
    _data = FindCulture(name);
}

Culture::Culture(std::shared_ptr<const Data> data) : _data(std::move(data)) {}

Culture Culture::Invariant() { return Culture(InvariantData()); }

// Returns a snapshot: the copied pointer keeps its data, so a later SetCurrent does not affect a
// Culture already handed out.
Culture Culture::Current() {
    std::lock_guard lock(CultureMutex());
    return Culture(CurrentData());
}

void Culture::SetCurrent(std::string_view name) {
    std::lock_guard lock(CultureMutex());
    // Looked up before the assignment, so an unsupported name throws and leaves the current
    // culture as it was.
    auto data = FindCulture(name);
    CurrentData() = std::move(data);
}

// The references returned by these getters point into the shared data and involve no copy or lock.
const std::string& Culture::Name() const { return _data->name; }
// Compares pointers, not contents. This works because FindCulture returns the single
// InvariantData() object for every invariant name.
bool Culture::IsInvariant() const { return _data == InvariantData(); }
const std::string& Culture::DateSeparator() const { return _data->dateSeparator; }
const std::string& Culture::TimeSeparator() const { return _data->timeSeparator; }
const std::string& Culture::DecimalSeparator() const { return _data->decimalSeparator; }
const std::string& Culture::GroupSeparator() const { return _data->groupSeparator; }
const std::string& Culture::ShortDatePattern() const { return _data->shortDatePattern; }
const std::string& Culture::LongTimePattern() const { return _data->longTimePattern; }
const std::string& Culture::ShortTimePattern() const { return _data->shortTimePattern; }
DayOfWeek Culture::FirstDayOfWeek() const { return _data->firstDayOfWeek; }
const std::string& Culture::AMDesignator() const { return _data->amDesignator; }
const std::string& Culture::PMDesignator() const { return _data->pmDesignator; }

const std::string& Culture::MonthName(int month) const {
    if (month < 1 || month > 12) {
        throw std::out_of_range("Month must be between one and twelve.");
    }
    return _data->monthNames[static_cast<size_t>(month - 1)];
}

const std::string& Culture::AbbreviatedMonthName(int month) const {
    if (month < 1 || month > 12) {
        throw std::out_of_range("Month must be between one and twelve.");
    }
    return _data->abbreviatedMonthNames[static_cast<size_t>(month - 1)];
}

// at() throws std::out_of_range for a value outside 0..6; a negative one becomes a huge index in
// the cast and is caught too.
const std::string& Culture::DayName(DayOfWeek day) const { return _data->dayNames.at(static_cast<size_t>(day)); }

const std::string& Culture::AbbreviatedDayName(DayOfWeek day) const {
    return _data->abbreviatedDayNames.at(static_cast<size_t>(day));
}

} // namespace Corvane::Helpers
