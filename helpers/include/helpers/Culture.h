#pragma once

#include "helpers/DateTime.h"

#include <memory>
#include <string>
#include <string_view>

namespace Corvane::Helpers {

// The conventions of a language and region (from ICU's locale data) that date texts and numbers
// follow. Patterns are in the custom date pattern syntax of DateFormat ("dd/MM/yyyy", "h:mm:ss tt").
// Copies are cheap and share their data; a Culture is immutable and safe to read from any thread.
//
// The invariant culture is fixed and independent of ICU's data: date separator "/", time separator ":",
// short date "MM/dd/yyyy", long time "HH:mm:ss", short time "HH:mm", decimal ".", group ",",
// "AM"/"PM", English month and day names, weeks starting on Sunday.
class Culture {
public:
    // A culture by name: "it-IT", "de-DE", "en-US", also "it_IT.UTF-8" (environment form) or "it".
    // "", "C" and "POSIX" give the invariant culture. Throws std::invalid_argument for a name whose
    // language ICU does not know.
    explicit Culture(std::string_view name);

    static Culture Invariant();

    // The process-wide device locale. Until SetCurrent is called it comes from the environment:
    // LC_ALL, else LANG; unset, empty, "C", "POSIX" or a name ICU does not know mean invariant.
    static Culture Current();
    // Replaces the device locale for the whole process; throws like the constructor (and then keeps
    // the previous one).
    static void SetCurrent(std::string_view name);

    // The BCP 47 name ("it-IT"); "" for the invariant culture.
    const std::string& Name() const;
    bool IsInvariant() const;

    const std::string& DateSeparator() const;
    const std::string& TimeSeparator() const;
    const std::string& DecimalSeparator() const;
    const std::string& GroupSeparator() const;

    // Numeric day and month, four-digit year: "dd/MM/yyyy" (it-IT), "dd.MM.yyyy" (de-DE), "M/d/yyyy" (en-US).
    const std::string& ShortDatePattern() const;
    // Hours, minutes and seconds: "HH:mm:ss" (it-IT), "h:mm:ss tt" (en-US).
    const std::string& LongTimePattern() const;
    // Hours and minutes: "HH:mm", "h:mm tt".
    const std::string& ShortTimePattern() const;

    DayOfWeek FirstDayOfWeek() const;
    const std::string& AMDesignator() const;
    const std::string& PMDesignator() const;

    // month 1..12, else std::out_of_range.
    const std::string& MonthName(int month) const;
    const std::string& AbbreviatedMonthName(int month) const;
    const std::string& DayName(DayOfWeek day) const;
    const std::string& AbbreviatedDayName(DayOfWeek day) const;

    struct Data;

private:
    explicit Culture(std::shared_ptr<const Data> data);

    std::shared_ptr<const Data> _data;
};

} // namespace Corvane::Helpers
