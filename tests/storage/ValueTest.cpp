/*
 * Checks both directions between C++ values and the database: SqliteDbComp turns values into SQL
 * literals, DB::SetDbValue prepares a value for a row, and DB::GetDbValue converts a stored value
 * into the type of its destination. DbValue carries the value between them and distinguishes an
 * absent value from a database NULL. Text forms depend on two process-wide settings, the current
 * culture and ActiveDB::DateTimeFormat, so tests set them before converting. SQL number literals
 * ignore the culture, while reading and showing text follow it. Most tests work on values alone;
 * one stores a number in a real database and reads it back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "StorageTestSupport.h"
#include "engine/Log.h"
#include "helpers/Culture.h"
#include "helpers/DateTime.h"
#include "storage/ActiveDB.h"
#include "storage/DB.h"
#include "storage/Decimal.h"
#include "storage/SqliteDbComp.h"

using namespace Corvane::Tabula::Data;
using Corvane::Helpers::Culture;
using Corvane::Helpers::DateTime;
using StorageTest::MessageOf;

namespace {

// Each test runs in a culture of its choice with no date format; both are restored afterwards.
class StorageValue : public ::testing::Test {
protected:
    SqliteDbComp comp;

    void SetUp() override {
        // Both settings are saved before the format is cleared, since TearDown puts these copies
        // back. Otherwise a test's culture would change the number and date texts of later tests.
        _culture = Culture::Current().Name();
        _format = ActiveDB::DateTimeFormat;
        ActiveDB::DateTimeFormat.clear();
    }
    void TearDown() override {
        Culture::SetCurrent(_culture);
        ActiveDB::DateTimeFormat = _format;
    }

private:
    std::string _culture;
    std::string _format;
};

// The value is the digits divided by ten to the scale: Dec("250", 2) is 2.50 and Dec("5", 3, true)
// is -0.005. The scale stays part of the value, so the trailing zero is not lost.
Decimal Dec(const std::string& digits, int scale, bool negative = false) {
    return Decimal::FromDigits(negative, digits, scale);
}

TEST_F(StorageValue, TextLiterals) {
    EXPECT_EQ(comp.TextToDb(std::string("it's")), "'it''s'");
    EXPECT_EQ(comp.TextToDb(std::nullopt), "NULL");
    EXPECT_EQ(comp.TextToDb(std::string()), "''");
    // The length is passed because the constructor for plain C strings would stop at the zero
    // byte. The writer cuts the text there and joins the pieces with char(0), so the SQL statement
    // itself contains no zero byte.
    EXPECT_EQ(comp.TextToDb(std::string("a\0b", 3)), "('a'||char(0)||'b')");
    EXPECT_EQ(comp.TextToDb(std::string("\0", 1)), "(char(0))");
    // No piece holds more than two dollar signs in a row: the run of three is cut after the second
    // and joined again with ||. Two in a row stay as they are.
    EXPECT_EQ(comp.TextToDb(std::string("a$$$b")), "('a$$'||'$b')");
    EXPECT_EQ(comp.TextToDb(std::string("$$")), "'$$'");
    EXPECT_EQ(comp.TextToDb(std::string("$$$$$$$")), "('$$'||'$$'||'$$'||'$')");
    // The cases combined on eight characters: the quote is doubled, both runs of three are split
    // into two and one, and the zero byte stands between them as char(0).
    EXPECT_EQ(comp.TextToDb(std::string("'$$$\0$$$", 8)), "('''$$'||'$'||char(0)||'$$'||'$')");
    EXPECT_EQ(comp.TextToDb(u'\''), "''''");
    // A single UTF-16 unit is written as UTF-8, here two bytes between the quotes.
    EXPECT_EQ(comp.TextToDb(u'\u00e9'), "'\u00e9'");
}

TEST_F(StorageValue, BoolLiterals) {
    EXPECT_EQ(comp.BoolToDb(true), "1");
    EXPECT_EQ(comp.BoolToDb(false), "0");
    // Text counts as a boolean in whatever case, but without surrounding blanks: " true" is
    // refused below. GetDbValue is more lenient and trims blanks when it reads a boolean.
    EXPECT_EQ(comp.BoolToDb("TRUE"), "1");
    EXPECT_EQ(comp.BoolToDb(std::string("False")), "0");
    EXPECT_EQ(MessageOf<ArgumentError>([&] { comp.BoolToDb("yes"); }), "Value yes can't be cast as boolean.");
    // The message repeats the value unchanged, hence the two blanks after "Value".
    EXPECT_EQ(MessageOf<ArgumentError>([&] { comp.BoolToDb(" true"); }), "Value  true can't be cast as boolean.");
    // Integers passed as booleans keep their number, so 5 is written as 5 and not reduced to 1.
    EXPECT_EQ(comp.BoolToDb(std::optional<std::int32_t>(5)), "5");
    EXPECT_EQ(comp.BoolToDb(std::optional<std::int32_t>()), "NULL");
    EXPECT_EQ(comp.BoolToDb(7), "7");
    // Overload resolution looks at the static type, so calling through the interface tests its own
    // set of overloads, where an int could otherwise convert to bool.
    const IDBComp& asInterface = comp;
    EXPECT_EQ(asInterface.BoolToDb(5), "5"); // an int is not taken for a bool
}

TEST_F(StorageValue, IntegerLiterals) {
    EXPECT_EQ(comp.NumToDb(std::uint8_t{255}), "255");
    EXPECT_EQ(comp.NumToDb(std::int16_t{-32768}), "-32768");
    EXPECT_EQ(comp.NumToDb(std::uint16_t{65535}), "65535");
    // Written as a subtraction because 2147483648 does not fit an int, so the minus sign would
    // apply to a wider type.
    EXPECT_EQ(comp.NumToDb(std::int32_t{-2147483647 - 1}), "-2147483648");
    EXPECT_EQ(comp.NumToDb(std::uint32_t{4294967295u}), "4294967295");
    EXPECT_EQ(comp.NumToDb(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(comp.NumToDb(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(comp.NumToDb(std::optional<std::int16_t>()), "NULL");
    EXPECT_EQ(comp.NumToDb(std::optional<std::int32_t>(-4)), "-4");
    EXPECT_EQ(comp.NumToDb(std::optional<std::int64_t>()), "NULL");
}

TEST_F(StorageValue, FloatingLiteralsUseTheGeneralFormWithAPoint) {
    // German writes a decimal comma, so a literal that followed the culture would show up as
    // "1,5", which SQL would read as two values.
    Culture::SetCurrent("de-DE");
    struct Case {
        double value;
        const char* text;
    };
    // Doubles get at most 15 significant digits: 0.1 + 0.2 becomes 0.3. The exponent form starts
    // at 1e15 and below 0.0001, with at least two exponent digits, as in 1E-05. The lowest double
    // needs 17 digits, since rounding it to 15 gives -1.79769313486232E+308, which lies outside
    // the range. Infinity is written as 9e999, which SQLite reads as an overflow to infinity, and
    // NaN as NULL because SQL has no literal for it.
    const Case doubles[] = {
        {1.5, "1.5"},
        {-2.5, "-2.5"},
        {100, "100"},
        {0, "0"},
        {-0.0, "0"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E+15"},
        {1234567890123456789.0, "1.23456789012346E+18"},
        {0.0001, "0.0001"},
        {0.00001, "1E-05"},
        {-1.5e-7, "-1.5E-07"},
        {1e300, "1E+300"},
        {std::numeric_limits<double>::lowest(), "-1.7976931348623157E+308"},
        {std::numeric_limits<double>::infinity(), "9e999"},
        {-std::numeric_limits<double>::infinity(), "-9e999"},
        {std::numeric_limits<double>::quiet_NaN(), "NULL"},
    };
    for (const Case& c : doubles) {
        EXPECT_EQ(comp.NumToDb(c.value), c.text) << c.text;
    }
    // Floats get 7 digits: 3.14159265f ends as 3.141593, and 1e7f, with eight digits before the
    // point, switches to the exponent form. The lowest float rounds towards zero here and so stays
    // in range.
    const struct {
        float value;
        const char* text;
    } floats[] = {
        {1.5f, "1.5"}, {0.1f, "0.1"}, {1234567.0f, "1234567"}, {1e7f, "1E+07"},
        {3.14159265f, "3.141593"}, {std::numeric_limits<float>::lowest(), "-3.402823E+38"},
    };
    for (const auto& c : floats) {
        EXPECT_EQ(comp.NumToDb(c.value), c.text) << c.text;
    }
    EXPECT_EQ(comp.NumToDb(std::optional<double>()), "NULL");
    EXPECT_EQ(comp.NumToDb(std::optional<float>(2.25f)), "2.25");
}

TEST_F(StorageValue, TheLowestDoubleSurvivesAStoreAndRead) {
    StorageTest::TempFolder folder;
    DB db(folder.File("d.db"), std::nullopt);
    db.Open();
    db.ExecuteNonQuery("CREATE TABLE D (v REAL)");
    // Goes through SQLite's own number parser, which the text comparisons do not. A literal
    // rounded to 15 digits would come back as minus infinity.
    db.ExecuteNonQuery("INSERT INTO D VALUES (" + comp.NumToDb(std::numeric_limits<double>::lowest()) + ")");
    double read = 0;
    DB::GetDbValue(db.GetDataRow("SELECT v FROM D")->Item("v"), read);
    db.Close();
    EXPECT_EQ(read, std::numeric_limits<double>::lowest());
}

TEST_F(StorageValue, DecimalLiteralsKeepTheirScaleInEveryCulture) {
    for (const char* culture : {"", "de-DE", "it-IT", "en-US"}) {
        Culture::SetCurrent(culture);
        // The scale decides the number of places, so 2.50 is not shortened to 2.5. The empty name
        // in the list stands for a culture too, and the point is the same under the comma
        // cultures.
        EXPECT_EQ(comp.DecimalToDb(Dec("250", 2)), "2.50") << culture;
        EXPECT_EQ(comp.DecimalToDb(Dec("5", 3, true)), "-0.005") << culture;
        EXPECT_EQ(comp.DecimalToDb(Decimal::MinValue()), "-79228162514264337593543950335") << culture;
    }
}

TEST_F(StorageValue, ByteAndObjectLiterals) {
    // Bytes are handed over as a value and not as SQL text, so a missing one is an empty optional
    // and not the word NULL.
    EXPECT_EQ(comp.ByteToDb(DbValue()), std::nullopt);
    EXPECT_EQ(comp.ByteToDb(DbValue(Bytes{1, 2})), (Bytes{1, 2}));
    // There is no conversion from a number to bytes; the error names both kinds.
    EXPECT_EQ(MessageOf<InvalidCastError>([&] { comp.ByteToDb(DbValue(5)); }),
              "Invalid cast from 'Int32' to 'Byte[]'.");
    // ObjToDb picks the literal by the kind held in the value. An absent value and a database NULL
    // are different values but give the same NULL here.
    EXPECT_EQ(comp.ObjToDb(DbValue()), "NULL");
    EXPECT_EQ(comp.ObjToDb(DB_NULL), "NULL");
    EXPECT_EQ(comp.ObjToDb(DbValue(std::int64_t{42})), "42");
    EXPECT_EQ(comp.ObjToDb(DbValue(true)), "1");
    EXPECT_EQ(comp.ObjToDb(DbValue(2.5)), "2.5");
    // Doubling the quote keeps the entire text inside one literal, so the words after it remain
    // data.
    EXPECT_EQ(comp.ObjToDb(DbValue("x'); DROP TABLE T; --")), "'x''); DROP TABLE T; --'");
    // Bytes become a blob literal with two capital hex digits per byte, so the leading zero of
    // 0x01 is kept.
    EXPECT_EQ(comp.ObjToDb(DbValue(Bytes{0xAB, 0x01})), "X'AB01'");
}

TEST_F(StorageValue, DateLiterals) {
    ActiveDB::DateTimeFormat = "dd/MM/yyyy";
    // The text must match the active format exactly: another order of parts or a leading blank is
    // not accepted. What does not match gives the quoted word 'null', which is a text and not SQL
    // NULL.
    EXPECT_EQ(comp.DateTodb("31/01/2024", false), "'31/01/2024'");
    // A division slash is treated like "/", in the input here as in the format at start-up.
    EXPECT_EQ(comp.DateTodb("31\u221501\u22152024", false), "'31/01/2024'");
    EXPECT_EQ(comp.DateTodb("2024-01-31", false), "'null'");
    EXPECT_EQ(comp.DateTodb(" 31/01/2024", false), "'null'");
    EXPECT_EQ(comp.DateTodb("", false), "'null'");
    EXPECT_EQ(comp.DateTodb(std::nullopt, true), "'null'");
    ActiveDB::DateTimeFormat = "dd/MM/yyyy HH:mm:ss";
    EXPECT_EQ(comp.DateTodb("31/01/2024 13:45:00", false), "'31/01/2024 13:45:00'");
    // The flag drops the time from the result, yet the input still has to match the full format
    // with its time.
    EXPECT_EQ(comp.DateTodb("31/01/2024 13:45:00", true), "'31/01/2024'");
    ActiveDB::DateTimeFormat = "";
    // Without a format no text can match, not even one in the usual order.
    EXPECT_EQ(comp.DateTodb("31/01/2024", false), "'null'");
    EXPECT_EQ(comp.DateTodb("01/31/2024 13:45:00", false), "'null'");
}

// The stored date text always matches the format literally, also where the culture's date
// separator is not "/" (de-DE writes 31.01.2024).
TEST_F(StorageValue, DatesAreStoredInTheFormatUnderGerman) {
    Culture::SetCurrent("de-DE");
    ActiveDB::DateTimeFormat = "dd/MM/yyyy";
    EXPECT_EQ(comp.DateTodb("31/01/2024", false), "'31/01/2024'");
    EXPECT_EQ(DB::SetDbValue(DateTime(2024, 1, 31), false), DbValue("31/01/2024"));
    ActiveDB::DateTimeFormat = "dd/MM/yyyy HH:mm";
    // The format has no seconds and the date was built without them, so nothing is lost and the
    // value read back can equal the original.
    const DbValue stored = DB::SetDbValue(DateTime(2024, 1, 31, 9, 5), false);
    EXPECT_EQ(stored, DbValue("31/01/2024 09:05"));
    EXPECT_EQ(comp.DateTodb(stored.Get<std::string>(), false), "'31/01/2024 09:05'");
    DateTime read;
    DB::GetDbValue(stored, read);
    EXPECT_EQ(read, DateTime(2024, 1, 31, 9, 5));
}

TEST_F(StorageValue, SetDbValue) {
    // With the flag set, empty text and an absent value turn into a database NULL; without it both
    // stay as they are. Other values, such as 5, pass either way.
    EXPECT_EQ(DB::SetDbValue(DbValue(""), true), DbValue(DB_NULL));
    EXPECT_EQ(DB::SetDbValue(DbValue(), true), DbValue(DB_NULL));
    EXPECT_EQ(DB::SetDbValue(DbValue(""), false), DbValue(""));
    EXPECT_TRUE(DB::SetDbValue(DbValue(), false).IsAbsent());
    EXPECT_EQ(DB::SetDbValue(DbValue(5), true), DbValue(5));
    // An empty optional becomes an absent value and not a database NULL; the next check keeps the
    // two apart.
    EXPECT_EQ(DB::SetDbValue(DbValue(std::optional<std::int32_t>()), false), DbValue());
    EXPECT_NE(DbValue(DB_NULL), DbValue());
    ActiveDB::DateTimeFormat = "yyyy-MM-dd";
    // A date is turned into text on its way into the row, by the active format if there is one and
    // by the culture's date and long time otherwise.
    EXPECT_EQ(DB::SetDbValue(DbValue(DateTime(2024, 2, 29)), false), DbValue("2024-02-29"));
    ActiveDB::DateTimeFormat = "";
    Culture::SetCurrent("it-IT");
    EXPECT_EQ(DB::SetDbValue(DbValue(DateTime(2024, 2, 29, 8, 0, 1)), false), DbValue("29/02/2024 08:00:01"));
}

// A date-time written by ObjToDb is the text SetDbValue gives it, quoted, and reads back.
TEST_F(StorageValue, ObjectDatesAreWrittenAsTheRowText) {
    Culture::SetCurrent("it-IT");
    const DateTime date(2024, 1, 31, 7, 8, 9);
    // The second format has no seconds, so 07:08:09 is written as 07:08. The reading back after
    // the loop therefore uses the first form, which loses nothing.
    const struct {
        const char* format;
        const char* literal;
    } cases[] = {{"", "'31/01/2024 07:08:09'"}, {"yyyy-MM-dd HH:mm", "'2024-01-31 07:08'"}};
    for (const auto& c : cases) {
        ActiveDB::DateTimeFormat = c.format;
        EXPECT_EQ(comp.ObjToDb(date), c.literal) << c.format;
        EXPECT_EQ(comp.ObjToDb(date), comp.TextToDb(DB::SetDbValue(date, false).Get<std::string>())) << c.format;
    }
    // The loop ends with another format active; the text below is in the culture's form and is
    // read that way only when the format is empty.
    ActiveDB::DateTimeFormat = "";
    DateTime read;
    DB::GetDbValue(DbValue("31/01/2024 07:08:09"), read);
    EXPECT_EQ(read, date);
}

TEST_F(StorageValue, SetDbValueReportsAFailedDateFormat) {
    // The quote in the format is opened and not closed, so formatting fails. The failure reaches
    // the caller as a StorageError.
    ActiveDB::DateTimeFormat = "dd/MM/yyyy 'open";
    const std::string message = MessageOf<StorageError>([] { DB::SetDbValue(DateTime(2024, 1, 1), false); });
    EXPECT_EQ(message.rfind("SetDbValue Error: ", 0), 0u) << message;
    // The message must be longer than its prefix, so the cause of the failure is included.
    EXPECT_GT(message.size(), std::string("SetDbValue Error: ").size());
}

TEST_F(StorageValue, MissingValuesGiveEachTypesMissingResult) {
    for (const DbValue& missing : {DbValue(), DbValue(DB_NULL)}) {
        // Variables start with values other than the expected ones, so a call that wrote nothing
        // would fail the checks.
        bool b = true;
        std::string s = "x";
        std::uint8_t u8 = 1;
        std::int16_t i16 = 1;
        std::uint16_t u16 = 1;
        std::int32_t i32 = 1;
        std::uint32_t u32 = 1;
        std::int64_t i64 = 1;
        std::uint64_t u64 = 1;
        float f = 1;
        double d = 1;
        char16_t c = u'x';
        Decimal m = 1;
        DbValue o = 1;
        Bytes bytes{1};
        DateTime date(2020, 1, 1);
        DB::GetDbValue(missing, b);
        DB::GetDbValue(missing, s);
        DB::GetDbValue(missing, u8);
        DB::GetDbValue(missing, i16);
        DB::GetDbValue(missing, u16);
        DB::GetDbValue(missing, i32);
        DB::GetDbValue(missing, u32);
        DB::GetDbValue(missing, i64);
        DB::GetDbValue(missing, u64);
        DB::GetDbValue(missing, f);
        DB::GetDbValue(missing, d);
        DB::GetDbValue(missing, c);
        DB::GetDbValue(missing, m);
        DB::GetDbValue(missing, o);
        DB::GetDbValue(missing, bytes);
        DB::GetDbValue(missing, date);
        EXPECT_FALSE(b);
        EXPECT_EQ(s, "");
        EXPECT_EQ(u8, 0);
        // Signed and floating types report a missing value as their lowest number, unsigned ones
        // as 0. A stored lowest number can therefore not be told from a missing one; an optional
        // destination can show the NULL.
        EXPECT_EQ(i16, -32768);
        EXPECT_EQ(u16, 0);
        EXPECT_EQ(i32, -2147483647 - 1);
        EXPECT_EQ(u32, 0u);
        EXPECT_EQ(i64, std::numeric_limits<std::int64_t>::min());
        EXPECT_EQ(u64, 0u);
        EXPECT_EQ(f, -3.4028235E+38f);
        EXPECT_EQ(d, -1.7976931348623157E+308);
        EXPECT_EQ(c, u'\0');
        // Decimals follow the signed types and give their lowest value, with 29 digits.
        EXPECT_EQ(m.ToString(), "-79228162514264337593543950335");
        EXPECT_TRUE(o.IsAbsent());
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(date, DateTime::MinValue());
    }
}

TEST_F(StorageValue, NullableDestinations) {
    std::optional<std::int32_t> i = 3;
    DB::GetDbValue(DB_NULL, i);
    // For numbers the two kinds of missing differ: a database NULL empties the optional, while an
    // absent value sets it to 0.
    EXPECT_EQ(i, std::nullopt);
    DB::GetDbValue(DbValue(), i);
    EXPECT_EQ(i, 0);
    DB::GetDbValue(DbValue(std::int64_t{12}), i);
    EXPECT_EQ(i, 12);

    std::optional<std::int64_t> l;
    DB::GetDbValue(DbValue(), l);
    EXPECT_EQ(l, 0);
    std::optional<double> d;
    DB::GetDbValue(DbValue(std::int64_t{2}), d);
    EXPECT_EQ(d, 2.0);
    DB::GetDbValue(DB_NULL, d);
    EXPECT_EQ(d, std::nullopt);
    std::optional<Decimal> m;
    DB::GetDbValue(DbValue(), m);
    EXPECT_EQ(m, Decimal(0));

    std::optional<bool> b = true;
    DB::GetDbValue(DB_NULL, b);
    // A nullable boolean is false for both kinds of missing and is not emptied like the numbers.
    EXPECT_EQ(b, false);
    // Set back to true, or the next check would pass on the result of the previous call.
    b = true;
    DB::GetDbValue(DbValue(), b);
    EXPECT_EQ(b, false);
    DB::GetDbValue(DbValue(std::int64_t{1}), b);
    EXPECT_EQ(b, true);

    std::optional<DateTime> date = DateTime(2020, 1, 1);
    // Empty text counts as no date and empties the optional instead of failing.
    DB::GetDbValue(DbValue(""), date);
    EXPECT_EQ(date, std::nullopt);
    ActiveDB::DateTimeFormat = "dd/MM/yyyy";
    DB::GetDbValue(DbValue("05/02/2024"), date);
    EXPECT_EQ(date, DateTime(2024, 2, 5));
    // A nullable date reports text that does not match the format, while a plain DateTime is left
    // unchanged in that case.
    EXPECT_THROW(DB::GetDbValue(DbValue("not a date"), date), FormatError);
}

TEST_F(StorageValue, FloatingToIntegerRoundsHalvesToEven) {
    const struct {
        double value;
        std::int32_t expected;
    } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {2.4999, 2}, {2.6, 3}, {0.5, 0}, {1.5, 2}};
    for (const auto& c : cases) {
        std::int32_t read = 0;
        DB::GetDbValue(DbValue(c.value), read);
        EXPECT_EQ(read, c.expected) << c.value;
    }
    std::int64_t big = 0;
    // Decimals follow the same rule: 2.5 becomes 2 and -3.5 becomes -4.
    DB::GetDbValue(DbValue(Dec("25", 1)), big);
    EXPECT_EQ(big, 2);
    DB::GetDbValue(DbValue(Dec("35", 1, true)), big);
    EXPECT_EQ(big, -4);
}

TEST_F(StorageValue, ConversionFailures) {
    std::uint8_t byte = 0;
    std::int32_t i = 0;
    std::uint32_t u = 0;
    std::int64_t l = 0;
    bool b = false;
    char16_t c = 0;
    double d = 0;
    std::string s;
    // The range is checked against the destination and nothing wraps around: 300 would otherwise
    // arrive in a byte as 44. The message names the destination type, not the stored value.
    EXPECT_EQ(MessageOf<OverflowError>([&] { DB::GetDbValue(DbValue(std::int64_t{300}), byte); }),
              "Value was either too large or too small for Byte.");
    EXPECT_EQ(MessageOf<OverflowError>([&] { DB::GetDbValue(DbValue(std::int64_t{-1}), u); }),
              "Value was either too large or too small for UInt32.");
    EXPECT_EQ(MessageOf<OverflowError>([&] { DB::GetDbValue(DbValue(3e9), i); }),
              "Value was either too large or too small for Int32.");
    EXPECT_EQ(MessageOf<OverflowError>([&] { DB::GetDbValue(DbValue(1e300), l); }),
              "Value was either too large or too small for Int64.");
    // Text made of digits alone is a number that is too large, so it gives an overflow and not a
    // format error.
    EXPECT_EQ(MessageOf<OverflowError>([&] { DB::GetDbValue(DbValue("99999999999"), i); }),
              "Value was either too large or too small for Int32.");
    float f = 0;
    // Finite values beyond the float range are an overflow, whether they come as a double or as
    // text; they are not turned into infinity.
    for (const DbValue& huge : {DbValue(1e300), DbValue(-1e39), DbValue("1e300")}) {
        EXPECT_EQ(MessageOf<OverflowError>([&] { DB::GetDbValue(huge, f); }),
                  "Value was either too large or too small for Single.")
            << huge.KindName();
    }
    // The largest float still passes, and a stored infinity is taken over as it is, since it is
    // not a finite value out of range.
    DB::GetDbValue(DbValue(static_cast<double>(std::numeric_limits<float>::max())), f);
    EXPECT_EQ(f, std::numeric_limits<float>::max());
    DB::GetDbValue(DbValue(std::numeric_limits<double>::infinity()), f);
    EXPECT_EQ(f, std::numeric_limits<float>::infinity());
    EXPECT_EQ(MessageOf<FormatError>([&] { DB::GetDbValue(DbValue("12a"), i); }),
              "Input string '12a' was not in a correct format.");
    // Text for an integer must be a whole number. It is not rounded, although a stored double 1.5
    // would be.
    EXPECT_EQ(MessageOf<FormatError>([&] { DB::GetDbValue(DbValue("1.5"), i); }),
              "Input string '1.5' was not in a correct format.");
    EXPECT_EQ(MessageOf<FormatError>([&] { DB::GetDbValue(DbValue("yes"), b); }),
              "String 'yes' was not recognized as a valid Boolean.");
    EXPECT_EQ(MessageOf<FormatError>([&] { DB::GetDbValue(DbValue("ab"), c); }),
              "String 'ab' must be exactly one character long.");
    // A character is one UTF-16 unit, so a number for it must fit 0 to 65535; the message
    // therefore names UInt16.
    EXPECT_EQ(MessageOf<OverflowError>([&] { DB::GetDbValue(DbValue(std::int64_t{70000}), c); }),
              "Value was either too large or too small for UInt16.");
    // Unlike an integer, a double is refused as a kind, even though 2.0 would fit.
    EXPECT_EQ(MessageOf<InvalidCastError>([&] { DB::GetDbValue(DbValue(2.0), c); }),
              "Invalid cast from 'Double' to 'Char'.");
    EXPECT_EQ(MessageOf<InvalidCastError>([&] { DB::GetDbValue(DbValue(Bytes{1}), i); }),
              "Invalid cast from 'Byte[]' to 'Int32'.");
    EXPECT_EQ(MessageOf<InvalidCastError>([&] { DB::GetDbValue(DbValue(Bytes{1}), s); }),
              "Invalid cast from 'Byte[]' to 'String'.");
    EXPECT_EQ(MessageOf<InvalidCastError>([&] { DB::GetDbValue(DbValue(Bytes{1}), d); }),
              "Invalid cast from 'Byte[]' to 'Double'.");
    EXPECT_EQ(MessageOf<InvalidCastError>([&] { DB::GetDbValue(DbValue(DateTime(2024, 1, 1)), i); }),
              "Invalid cast from 'DateTime' to 'Int32'.");
}

TEST_F(StorageValue, GeneralConversions) {
    Culture::SetCurrent("de-DE");
    bool b = false;
    // A number is true unless it is zero, so 2 counts as true.
    DB::GetDbValue(DbValue(std::int64_t{2}), b);
    EXPECT_TRUE(b);
    DB::GetDbValue(DbValue(0.0), b);
    EXPECT_FALSE(b);
    DB::GetDbValue(DbValue("  tRUe "), b);
    EXPECT_TRUE(b);
    DB::GetDbValue(DbValue("False"), b);
    EXPECT_FALSE(b);

    std::int32_t i = 0;
    DB::GetDbValue(DbValue(" -12 "), i);
    EXPECT_EQ(i, -12);
    DB::GetDbValue(DbValue(true), i);
    EXPECT_EQ(i, 1);
    std::uint8_t byte = 0;
    DB::GetDbValue(DbValue(std::int64_t{255}), byte);
    EXPECT_EQ(byte, 255);

    double d = 0;
    DB::GetDbValue(DbValue("1,5"), d);
    EXPECT_EQ(d, 1.5);
    // In German the point groups thousands and the comma starts the fraction, so this text is
    // 1234.5.
    DB::GetDbValue(DbValue("1.234,5"), d);
    EXPECT_EQ(d, 1234.5);
    DB::GetDbValue(DbValue("-2,5E3"), d);
    EXPECT_EQ(d, -2500);
    DB::GetDbValue(DbValue(std::int64_t{7}), d);
    EXPECT_EQ(d, 7);
    float f = 0;
    // The double nearest to 0.1 is narrowed to the nearest float; this is not treated as a loss.
    DB::GetDbValue(DbValue(0.1), f);
    EXPECT_EQ(f, 0.1f);

    Decimal m;
    // The two places of the text become the scale, so the zero is still there in the decimal.
    DB::GetDbValue(DbValue("2,50"), m);
    EXPECT_EQ(m.ToString(), "2.50");
    // The decimal gets the short form of the double and not its exact binary value, which would
    // begin 0.10000000000000000555.
    DB::GetDbValue(DbValue(0.1), m);
    EXPECT_EQ(m.ToString(), "0.1");
    DB::GetDbValue(DbValue(std::int64_t{-3}), m);
    EXPECT_EQ(m.ToString(), "-3");
    // Places beyond the 28 a decimal holds are rounded off, however many the text has.
    const struct {
        std::string text;
        const char* expected;
    } longDecimals[] = {
        {"1," + std::string(300, '0'), "1.0000000000000000000000000000"},
        {"-2," + std::string(250, '0') + "6", "-2.0000000000000000000000000000"},
        {"0," + std::string(300, '0') + "1", "0.0000000000000000000000000000"},
    };
    for (const auto& c : longDecimals) {
        DB::GetDbValue(DbValue(c.text), m);
        EXPECT_EQ(m.ToString(), c.expected) << c.text.substr(0, 8);
    }

    char16_t c = 0;
    DB::GetDbValue(DbValue(std::int64_t{65}), c);
    EXPECT_EQ(c, u'A');
    // The length is counted in UTF-16 units, so this letter is one character although its UTF-8
    // form has two bytes.
    DB::GetDbValue(DbValue("\u00e9"), c);
    EXPECT_EQ(c, u'\u00e9');

    std::string s;
    DB::GetDbValue(DbValue(std::int64_t{42}), s);
    EXPECT_EQ(s, "42");
    DB::GetDbValue(DbValue(true), s);
    EXPECT_EQ(s, "True");
    DB::GetDbValue(DbValue(1.5), s);
    EXPECT_EQ(s, "1,5"); // the culture's text form
    DB::GetDbValue(DbValue(Dec("250", 2)), s);
    EXPECT_EQ(s, "2,50");

    DbValue o;
    // A DbValue as destination takes the value over without converting it.
    DB::GetDbValue(DbValue("kept"), o);
    EXPECT_EQ(o, DbValue("kept"));
    Bytes bytes;
    DB::GetDbValue(DbValue(Bytes{4, 5}), bytes);
    EXPECT_EQ(bytes, (Bytes{4, 5}));
}

TEST_F(StorageValue, DateReadingWithAFormat) {
    ActiveDB::DateTimeFormat = "dd/MM/yyyy";
    DateTime date(2000, 6, 15);
    DB::GetDbValue(DbValue("31/01/2024"), date);
    EXPECT_EQ(date, DateTime(2024, 1, 31));
    // The capture starts just before the text that does not match, so an empty log concerns that
    // one read.
    Engine::LogCapture log;
    DB::GetDbValue(DbValue("2024-01-31"), date); // no match: left as it was, nothing logged
    EXPECT_EQ(date, DateTime(2024, 1, 31));
    EXPECT_TRUE(log.Entries().empty());
    // A value that already is a date needs no parsing, so the format plays no part.
    DB::GetDbValue(DbValue(DateTime(2023, 3, 3)), date);
    EXPECT_EQ(date, DateTime(2023, 3, 3));
}

TEST_F(StorageValue, DateReadingWithoutAFormat) {
    Culture::SetCurrent("it-IT");
    DateTime date(2000, 6, 15);
    DB::GetDbValue(DbValue("31/01/2024 10:20:30"), date);
    EXPECT_EQ(date, DateTime(2024, 1, 31, 10, 20, 30));
    Engine::LogCapture log;
    // Without a format, unreadable text sets the lowest date and logs a warning, whereas with a
    // format the destination keeps its value and the log stays empty.
    DB::GetDbValue(DbValue("no date here"), date);
    EXPECT_EQ(date, DateTime::MinValue());
    EXPECT_EQ(log.Entries(), (std::vector<Engine::LogEntry>{
                                 {Engine::LogLevel::Warning,
                                  "Unable to convert Date string to DateTime, please select a Datetime "
                                  "format in your settings window"}}));
}

TEST_F(StorageValue, ValueTextForms) {
    Culture::SetCurrent("it-IT");
    EXPECT_EQ(DbValue().ToText(), "");
    EXPECT_EQ(DbValue(DB_NULL).ToText(), "");
    EXPECT_EQ(DbValue(false).ToText(), "False");
    EXPECT_EQ(DbValue(std::int64_t{-5}).ToText(), "-5");
    // ToText is for display and follows the culture, so Italian gives a comma here where a SQL
    // literal would have a point.
    EXPECT_EQ(DbValue(0.25).ToText(), "0,25");
    EXPECT_EQ(DbValue(1e20).ToText(), "1E+20");
    EXPECT_EQ(DbValue(u'Z').ToText(), "Z");
    EXPECT_EQ(DbValue(DateTime(2024, 1, 31, 7, 8, 9)).ToText(), "31/01/2024 07:08:09");
    EXPECT_EQ(DbValue(Bytes{1}).KindName(), "Byte[]");
}

TEST_F(StorageValue, DecimalKeepsItsScaleAndComparesByValue) {
    // Comparison goes by value: 2.50 equals 2.5 although the scales are 2 and 1. ToString still
    // shows the places each one holds.
    EXPECT_EQ(Dec("250", 2), Dec("25", 1));
    EXPECT_LT(Dec("249", 2), Dec("25", 1));
    EXPECT_LT(Dec("3", 0, true), Dec("2", 0, true));
    EXPECT_EQ(Dec("250", 2).Scale(), 2);
    EXPECT_EQ(Dec("250", 2).ToString(","), "2,50");
    EXPECT_EQ(Decimal::MaxValue().ToString(), "79228162514264337593543950335");
    // One above the largest decimal, and with scale 0 there are no places to give up, so it is an
    // overflow.
    EXPECT_EQ(MessageOf<OverflowError>([] { Dec("79228162514264337593543950336", 0); }),
              "Value was either too large or too small for a Decimal.");
    // The same digits with one place are 7922816251426433759354395033.6. The digits are too large
    // to hold, so the place is dropped and the value rounded up to end in 034.
    EXPECT_EQ(Dec("79228162514264337593543950336", 1).ToString(), "7922816251426433759354395034"); // rounded to fit
    EXPECT_EQ(Decimal::FromDouble(2.5).ToString(), "2.5");
    EXPECT_EQ(Decimal::FromDouble(-1e-3).ToString(), "-0.001");
    // Halves go to the even neighbour, so 2.5 falls to 2 and 1.5 rises to 2.
    EXPECT_EQ(Dec("25", 1).RoundToInteger().ToString(), "2");
    EXPECT_EQ(Dec("15", 1).RoundToInteger().ToString(), "2");
    // A negative zero loses its sign but keeps its two places.
    EXPECT_EQ(Dec("0", 2, true).ToString(), "0.00");
}

} // namespace
