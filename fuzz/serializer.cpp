// The XML serializer: any text read as an object either fails with SerializerError or gives an
// object that writes and reads back to itself.
#include <cstdlib>
#include <optional>
#include <vector>

#include "FuzzInput.h"
#include "helpers/Serializer.h"

namespace {

using namespace Corvane::Helpers;

// The element type of Record::Items, so that a list of nested objects is read and written too.
// XmlFields pairs each element name with the member it fills.
struct Item {
    int Number = 0;
    std::string Name;
    static constexpr std::string_view XmlName = "Item";
    static constexpr auto XmlFields() { return std::make_tuple(Field("Number", &Item::Number), Field("Name", &Item::Name)); }
    bool operator==(const Item&) const = default;
};

// Mixes flags, numbers, text, a date, two kinds of list and an optional value, so one input can
// reach the handling of each.
struct Record {
    bool Flag = false;
    std::int64_t Big = 0;
    double Ratio = 0;
    std::string Text;
    DateTime When;
    std::vector<std::string> Words;
    std::vector<Item> Items;
    std::optional<int> Maybe;
    static constexpr std::string_view XmlName = "Record";
    static constexpr auto XmlFields() {
        return std::make_tuple(Field("Flag", &Record::Flag), Field("Big", &Record::Big), Field("Ratio", &Record::Ratio),
                               Field("Text", &Record::Text), Field("When", &Record::When),
                               Field("Words", &Record::Words), Field("Items", &Record::Items),
                               Field("Maybe", &Record::Maybe));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Record record;
    try {
        record = Serializer::DeserializeObject<Record>(Fuzz::Text(data, size));
    } catch (const SerializerError&) {
        return 0;
    }
    // From here on no SerializerError is caught: text the serializer wrote itself must be
    // readable, and a throw ends the run as a failure.
    const std::string written = Serializer::SerializeObject(record);
    const Record again = Serializer::DeserializeObject<Record>(written);
    // Compares the texts, not the records, because a NaN in Ratio would differ from itself even
    // after a faithful round trip.
    if (Serializer::SerializeObject(again) != written) std::abort();
    return 0;
}
