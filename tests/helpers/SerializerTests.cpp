/*
 * Checks XML writing and reading driven by lists that the types declare: XmlName names the
 * element, and XmlFields pairs element names with member pointers. Typed calls use those lists
 * directly, while calls on std::any look the type up in a shared registry and need Register first.
 * Most objects go through text and back and are compared whole by their defaulted equality. Bad
 * input must raise SerializerError, in many cases with an exact message.
 */
#include "helpers/Serializer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace Corvane::Helpers;

namespace {

// The member defaults matter when reading: an element absent from the document leaves its member
// at 0.
struct Point {
    int X = 0;
    int Y = 0;
    bool operator==(const Point&) const = default;
    static constexpr std::string_view XmlName = "Point";
    static constexpr auto XmlFields() { return std::make_tuple(Field("X", &Point::X), Field("Y", &Point::Y)); }
};

// Has a member for each main kind of field: text, integers of two widths, a double, a flag, a
// date, an optional, lists and a nested object. A new member must also go into XmlFields; equality
// covers it at once, so a round trip with a non-default value fails until it is listed.
struct Sample {
    std::string Name;
    std::int64_t Count = 0;
    std::uint8_t Level = 0;
    double Ratio = 0;
    bool Enabled = false;
    DateTime Created;
    std::optional<int> Limit;
    std::vector<std::string> Tags;
    std::vector<Point> Points;
    Point Origin;
    bool operator==(const Sample&) const = default;
    static constexpr std::string_view XmlName = "Sample";
    static constexpr auto XmlFields() {
        return std::make_tuple(Field("Name", &Sample::Name), Field("Count", &Sample::Count),
                               Field("Level", &Sample::Level), Field("Ratio", &Sample::Ratio),
                               Field("Enabled", &Sample::Enabled), Field("Created", &Sample::Created),
                               Field("Limit", &Sample::Limit), Field("Tags", &Sample::Tags),
                               Field("Points", &Sample::Points), Field("Origin", &Sample::Origin));
    }
};

// Its field list is as complete as the one in Point, so the lack of registration is the sole
// reason for refusal. Registering it in any test would break the registry test.
struct NotRegistered {
    int A = 0;
    static constexpr std::string_view XmlName = "NotRegistered";
    static constexpr auto XmlFields() { return std::make_tuple(Field("A", &NotRegistered::A)); }
};

Sample MakeSample() {
    Sample sample;
    sample.Name = "Caffè <&> \"quoted\" 'x'";
    // Holds every character that XML markup reserves, plus a letter outside ASCII.
    sample.Count = -9'000'000'000;
    // Beyond 32 bits, so passing through an int would change it.
    sample.Level = 255;
    // 0.1 has no exact binary form, so the text needs enough digits to read back as the same
    // double.
    sample.Ratio = 0.1;
    sample.Enabled = true;
    sample.Created = DateTime(2019, 3, 5, 14, 7, 9, 250);
    sample.Limit = 5;
    // An empty item and one made of blanks must not vanish. XML readers turn a literal CR LF into
    // a single LF, so the carriage return has to be written in a form that survives.
    sample.Tags = {"a", "", "  ", "line\r\nbreak"};
    sample.Points = {{1, 2}, {-3, 4}};
    sample.Origin = {7, 8};
    return sample;
}

} // namespace

// The unset Limit gets no element at all, while the untouched Level and Origin are written with
// their zeros. The comparison is exact, down to the two-blank indent and the final line break.
TEST(HelpersSerializer, WritesOneElementPerFieldInDeclarationOrder) {
    Sample sample;
    sample.Name = "a&b";
    sample.Count = 3;
    sample.Ratio = 1.5;
    sample.Created = DateTime(2019, 3, 5, 14, 7, 9);
    sample.Tags = {"x"};
    sample.Points = {{1, 2}};
    EXPECT_EQ(Serializer::SerializeObject(sample),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<Sample>\n"
              "  <Name>a&amp;b</Name>\n"
              "  <Count>3</Count>\n"
              "  <Level>0</Level>\n"
              "  <Ratio>1.5</Ratio>\n"
              "  <Enabled>false</Enabled>\n"
              "  <Created>2019-03-05T14:07:09</Created>\n"
              "  <Tags>\n"
              "    <string>x</string>\n"
              "  </Tags>\n"
              "  <Points>\n"
              "    <Point>\n"
              "      <X>1</X>\n"
              "      <Y>2</Y>\n"
              "    </Point>\n"
              "  </Points>\n"
              "  <Origin>\n"
              "    <X>0</X>\n"
              "    <Y>0</Y>\n"
              "  </Origin>\n"
              "</Sample>\n");
}

TEST(HelpersSerializer, RoundTripsEveryKindOfField) {
    Sample sample = MakeSample();
    EXPECT_EQ(Serializer::DeserializeObject<Sample>(Serializer::SerializeObject(sample)), sample);
    EXPECT_EQ(Serializer::XmlDeserializeFromString<Sample>(Serializer::SerializeObject(sample)), sample);

    // The lowest 64-bit integer, the most negative finite double and the last tick of the calendar
    // show that no type loses range or digits as text.
    Sample extremes;
    extremes.Count = INT64_MIN;
    extremes.Ratio = -1.7976931348623157e308;
    extremes.Created = DateTime::MaxValue();
    EXPECT_EQ(Serializer::DeserializeObject<Sample>(Serializer::SerializeObject(extremes)), extremes);
    // The reader refuses the spelling "inf", so the writer must use XML's own form, INF.
    extremes.Ratio = INFINITY;
    EXPECT_EQ(Serializer::DeserializeObject<Sample>(Serializer::SerializeObject(extremes)).Ratio, INFINITY);
}

TEST(HelpersSerializer, RunTimeTypedOperationsUseTheRegistry) {
    // Registration comes first because the calls below know the type just at run time, from the
    // std::any or the typeid.
    Serializer::Register<Sample>();
    Serializer::Register<Point>();
    std::any object = Point{3, 4};
    std::string xml = Serializer::XmlSerializeToString(object);
    EXPECT_EQ(xml, Serializer::SerializeObject(Point{3, 4}));
    // The typeid picks the registered reader, and the result comes back in a std::any that must be
    // cast to the same type.
    std::any back = Serializer::XmlDeserializeFromString(xml, typeid(Point));
    EXPECT_EQ(std::any_cast<Point>(back), (Point{3, 4}));

    EXPECT_THROW(Serializer::XmlSerializeToString(std::any(NotRegistered{})), SerializerError);
    // An int has no field list and an empty std::any holds no type, yet both must end in the same
    // kind of error as an unregistered struct.
    EXPECT_THROW(Serializer::XmlSerializeToString(std::any(42)), SerializerError);
    EXPECT_THROW(Serializer::XmlSerializeToString(std::any()), SerializerError);
    EXPECT_THROW(Serializer::XmlDeserializeFromString("<NotRegistered/>", typeid(NotRegistered)), SerializerError);
    // This block checks the message alone: if nothing were thrown, the catch would not run, and
    // the EXPECT_THROW above covers that. How an unnamed namespace is spelled in a type name
    // depends on the toolchain.
    try {
        Serializer::XmlSerializeToString(std::any(NotRegistered{}));
    } catch (const SerializerError& error) {
        EXPECT_STREQ(error.what(), "The type (anonymous namespace)::NotRegistered is not registered for XML serialization.");
    }
}

TEST(HelpersSerializer, MissingAndUnknownElements) {
    // The missing X keeps its default and the unknown Z is skipped without error.
    Point point = Serializer::DeserializeObject<Point>("<Point><Y>5</Y><Z>9</Z></Point>");
    EXPECT_EQ(point, (Point{0, 5}));
    // A Limit of 0 and an absent Limit are different states, so presence of the element, not its
    // value, fills the optional.
    Sample sample = Serializer::DeserializeObject<Sample>("<Sample><Limit>0</Limit></Sample>");
    EXPECT_EQ(sample.Limit, std::optional<int>(0));
    EXPECT_EQ(Serializer::DeserializeObject<Sample>("<Sample/>").Limit, std::nullopt);
    // Blanks, comments and processing instructions may surround the root element.
    EXPECT_EQ(Serializer::DeserializeObject<Point>("<?xml version=\"1.0\"?>\r\n<!-- c -->\n<Point><X>1</X></Point>\n<?pi x?>\t\n"),
              (Point{1, 0}));
}

TEST(HelpersSerializer, BadDocumentsAreClearErrors) {
    struct Case {
        const char* xml;
        const char* message;
    };
    // Messages name the XML Schema type, so a std::uint8_t is an unsignedByte, and 256 is one past
    // its range. The unclosed document is 15 characters long, and offset 14 is the last of them,
    // counting from 0. Even an escaped character or a CDATA section with one blank counts as text
    // outside the root.
    const Case cases[] = {
        {"", "There is an error in XML document: the root element is missing."},
        {"<?xml version=\"1.0\"?>\n<!-- only a comment -->\n", "There is an error in XML document: the root element is missing."},
        {"<Point/><Point/>", "There is an error in XML document: there is more than one root element."},
        {"<Point/>trailing", "There is an error in XML document: text outside the root element."},
        {"leading<Point/>", "There is an error in XML document: text outside the root element."},
        {"<Point/>&amp;", "There is an error in XML document: text outside the root element."},
        {"<Point/><![CDATA[ ]]>", "There is an error in XML document: text outside the root element."},
        {"<Point><X>1</X>", "There is an error in XML document: Start-end tags mismatch at offset 14."},
        {"<Other/>", "There is an error in XML document: <Other> was not expected."},
        {"<Point><X>one</X></Point>", "There is an error in XML document: <X> 'one' is not a valid int."},
        {"<Point><X>1.5</X></Point>", "There is an error in XML document: <X> '1.5' is not a valid int."},
        {"<Point><X>99999999999</X></Point>", "There is an error in XML document: <X> '99999999999' is not a valid int."},
        {"<Point><X></X></Point>", "There is an error in XML document: <X> '' is not a valid int."},
        {"<Sample><Level>256</Level></Sample>",
         "There is an error in XML document: <Level> '256' is not a valid unsignedByte."},
        {"<Sample><Enabled>yes</Enabled></Sample>",
         "There is an error in XML document: <Enabled> 'yes' is not a valid boolean."},
        {"<Sample><Ratio>inf</Ratio></Sample>", "There is an error in XML document: <Ratio> 'inf' is not a valid double."},
        {"<Sample><Created>05/03/2019</Created></Sample>",
         "There is an error in XML document: <Created> '05/03/2019' is not a valid dateTime."},
        {"<!DOCTYPE Point [<!ENTITY e \"1\">]><Point><X>&e;</X></Point>",
         "There is an error in XML document: DTD is prohibited."},
    };
    for (const auto& c : cases) {
        try {
            // The target type is chosen from the text: a document containing "<Point" is read as
            // Point and the others as Sample. A new Sample case with a <Points> element would
            // match as well and be read as the wrong type.
            if (std::string_view(c.xml).find("<Point") != std::string_view::npos) {
                Serializer::DeserializeObject<Point>(c.xml);
            } else {
                Serializer::DeserializeObject<Sample>(c.xml);
            }
            // Without this line a document accepted by mistake would pass unnoticed, because the
            // check sits in the catch.
            ADD_FAILURE() << "no error for " << c.xml;
        } catch (const SerializerError& error) {
            EXPECT_EQ(std::string(error.what()), c.message) << c.xml;
        }
    }
}

// The tags balance and unknown inner elements are otherwise skipped, so depth is what must cause
// the refusal. A reader that recursed without a limit could run out of stack here.
TEST(HelpersSerializer, DeeplyNestedDocumentIsRefused) {
    std::string xml;
    for (int i = 0; i < 5000; ++i) {
        xml += "<Point>";
    }
    for (int i = 0; i < 5000; ++i) {
        xml += "</Point>";
    }
    EXPECT_THROW(Serializer::DeserializeObject<Point>(xml), SerializerError);
}

TEST(HelpersSerializer, TextThatXmlCannotCarryIsAnError) {
    // XML 1.0 has no way to carry these two control characters, not even as references. 0xFF never
    // occurs in UTF-8, and 0xC3 opens a two-byte sequence that is cut short. The writer must
    // refuse them, or it would produce a document that cannot be read.
    for (const char* text : {"bell\x07", "nul\x01", "\xFF", "a\xC3"}) {
        Sample sample;
        sample.Name = text;
        EXPECT_THROW(Serializer::SerializeObject(sample), SerializerError) << text;
    }
}

namespace {

// Adds lists of numbers and dates, an optional object and a float. The test below fills it by
// position, so the member order must stay as it is.
struct Nested {
    std::vector<int> Numbers;
    std::vector<DateTime> Days;
    std::optional<Point> Corner;
    float Scale = 0;
    bool operator==(const Nested&) const = default;
    static constexpr std::string_view XmlName = "Nested";
    static constexpr auto XmlFields() {
        return std::make_tuple(Field("Numbers", &Nested::Numbers), Field("Days", &Nested::Days),
                               Field("Corner", &Nested::Corner), Field("Scale", &Nested::Scale));
    }
};

} // namespace

TEST(HelpersSerializer, ListsNameTheirItemsAfterTheItemType) {
    Nested nested{{1, -2}, {DateTime(2020, 2, 29, 0, 0, 0)}, Point{5, 6}, 0.1f};
    std::string xml = Serializer::SerializeObject(nested);
    // List items are named after their type, int or dateTime, not after the field. The float
    // prints as 0.1; widened to double first, it would show as 0.10000000149011612.
    EXPECT_EQ(xml,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<Nested>\n"
              "  <Numbers>\n"
              "    <int>1</int>\n"
              "    <int>-2</int>\n"
              "  </Numbers>\n"
              "  <Days>\n"
              "    <dateTime>2020-02-29T00:00:00</dateTime>\n"
              "  </Days>\n"
              "  <Corner>\n"
              "    <X>5</X>\n"
              "    <Y>6</Y>\n"
              "  </Corner>\n"
              "  <Scale>0.1</Scale>\n"
              "</Nested>\n");
    EXPECT_EQ(Serializer::DeserializeObject<Nested>(xml), nested);
    // Items of another name are skipped; an empty list element gives an empty list.
    Nested read = Serializer::DeserializeObject<Nested>(
        "<Nested><Numbers><int>3</int><long>4</long><int>5</int></Numbers><Days/></Nested>");
    // The <long> item is dropped although 4 would fit an int, because the element name decides.
    EXPECT_EQ(read.Numbers, (std::vector<int>{3, 5}));
    EXPECT_TRUE(read.Days.empty());
    EXPECT_EQ(read.Corner, std::nullopt);
}

// 1e300 is a valid double, so the limit has to be that of float.
TEST(HelpersSerializer, FloatFieldsRefuseWhatAFloatCannotHold) {
    const std::pair<const char*, const char*> cases[] = {
        {"<Nested><Scale>1e300</Scale></Nested>", "There is an error in XML document: <Scale> '1e300' is not a valid float."},
        {"<Nested><Scale>x</Scale></Nested>", "There is an error in XML document: <Scale> 'x' is not a valid float."},
    };
    for (auto [xml, message] : cases) {
        try {
            Serializer::DeserializeObject<Nested>(xml);
            ADD_FAILURE() << "no error for " << xml;
        } catch (const SerializerError& error) {
            EXPECT_EQ(std::string(error.what()), message) << xml;
        }
    }
    EXPECT_EQ(Serializer::DeserializeObject<Nested>("<Nested><Scale>-INF</Scale></Nested>").Scale, -INFINITY);
    // The largest float in short decimal form must still be accepted, so the range check may not
    // be too tight at the top.
    EXPECT_EQ(Serializer::DeserializeObject<Nested>("<Nested><Scale>3.4028235e38</Scale></Nested>").Scale, 3.4028235e38f);
}

TEST(HelpersSerializer, CharactersXmlCannotCarryAreRefusedWhenRead) {
    // Each text is placed after "<Sample><Name>", which is 14 characters, so a malformed reference
    // at its start is reported at offset 14. The refused code points include a lone surrogate,
    // 0xD800, and 0x110000, one past the end of Unicode. Leading zeros in a reference do not hide
    // a zero character.
    const std::pair<std::string, std::string> refused[] = {
        {"ab&#0;cd", "character 0x00 cannot be read in XML."},
        {"ab&#x0000;cd", "character 0x00 cannot be read in XML."},
        {"&#7;", "character 0x07 cannot be read in XML."},
        {"&#xD800;", "character 0xD800 cannot be read in XML."},
        {"&#xFFFE;", "character 0xFFFE cannot be read in XML."},
        {"&#x110000;", "character 0x110000 cannot be read in XML."},
        {"&#xZZ;", "malformed character reference at offset 14."},
        {"&#;", "malformed character reference at offset 14."},
        {"&#65", "malformed character reference at offset 14."},
        {"a\x01", "character 0x01 cannot be read in XML."},
        {"a\xFF", "character 0xFF cannot be read in XML."},
    };
    for (const auto& [text, message] : refused) {
        const std::string xml = "<Sample><Name>" + text + "</Name></Sample>";
        try {
            Serializer::DeserializeObject<Sample>(xml);
            ADD_FAILURE() << "no error for " << xml;
        } catch (const SerializerError& error) {
            EXPECT_EQ(std::string(error.what()), "There is an error in XML document: " + message) << xml;
        }
    }
    // Inside CDATA and comments "&#0;" is plain text, so the check on references must skip those
    // sections. Tab, line feed and carriage return are the control characters below 0x20 that XML
    // allows, and as references they arrive unchanged. 0x1F600 becomes four bytes of UTF-8.
    const std::pair<const char*, const char*> accepted[] = {
        {"&#65;&#x42;&#x1F600;", "AB\U0001F600"},
        {"&#9;&#10;&#13;", "\t\n\r"},
        {"<![CDATA[&#0;]]>", "&#0;"},
        {"<!-- &#0; -->x", "x"},
    };
    for (auto [text, name] : accepted) {
        const std::string xml = std::string("<Sample><Name>") + text + "</Name></Sample>";
        EXPECT_EQ(Serializer::DeserializeObject<Sample>(xml).Name, name) << xml;
    }
}
