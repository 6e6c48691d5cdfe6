#pragma once

#include "helpers/DateTime.h"

#include <any>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <vector>

namespace Corvane::Helpers {

// Any failure of the serializer: an unregistered type, malformed XML (DTDs are refused, entities
// never expanded), a document of another type, a text that is not a value of its field's type, a
// text that XML cannot carry.
class SerializerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One public field of a serializable type: the name of its element and the member.
template <class Owner, class Value>
struct XmlField {
    std::string_view name;
    Value Owner::*member;
};

template <class Owner, class Value>
constexpr XmlField<Owner, Value> Field(std::string_view name, Value Owner::*member) {
    return {name, member};
}

// A type that describes its public fields for the serializer, in declaration order:
//     struct Point {
//         int X = 0;
//         std::string Label;
//         static constexpr std::string_view XmlName = "Point";
//         static constexpr auto XmlFields() {
//             return std::make_tuple(Field("X", &Point::X), Field("Label", &Point::Label));
//         }
//     };
// Field types: bool, the integer types, float, double, std::string, DateTime, other XmlSerializable
// types, std::vector of these (one child per item, named after the item type: "boolean", "int",
// "string", "dateTime", ... or the item type's XmlName) and std::optional of these (no element when empty).
template <class T>
concept XmlSerializable = std::default_initializable<T> && requires {
    { T::XmlName } -> std::convertible_to<std::string_view>;
    T::XmlFields();
};

namespace SerializerDetail {

// The XML tree between the typed values and the XML text.
struct Element {
    std::string name;
    std::string text;
    std::vector<Element> children;
};

// The document text of a root element, with an XML declaration, indented.
std::string Write(const Element& root);
// The root element of a document.
Element Read(std::string_view xml);
const Element* FindChild(const Element& parent, std::string_view name);

// How the run-time typed operations write and read one registered type.
struct TypeEntry {
    std::function<std::string(const std::any&)> serialize;
    std::function<std::any(std::string_view)> deserialize;
};
void AddType(std::type_index type, TypeEntry entry);
// Throws SerializerError for a type never added.
const TypeEntry& FindType(std::type_index type);
[[noreturn]] void InvalidValue(const Element& element, std::string_view typeName);

std::string Text(bool value);
std::string Text(double value);
std::string Text(float value);
std::string Text(const DateTime& value);
bool ParseBool(const Element& element);
double ParseDouble(const Element& element);
// Refuses a value beyond float's range rather than reading it as infinity.
float ParseFloat(const Element& element);
DateTime ParseDateTime(const Element& element);

template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type {};
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class> inline constexpr bool Unsupported = false;
// Integers written as numbers (character types are not).
template <class T>
inline constexpr bool IsInteger = std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                                  !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> &&
                                  !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>;

template <class T>
std::string_view TypeName() {
    if constexpr (std::is_same_v<T, bool>) {
        return "boolean";
    } else if constexpr (std::is_same_v<T, std::string>) {
        return "string";
    } else if constexpr (std::is_same_v<T, DateTime>) {
        return "dateTime";
    } else if constexpr (std::is_same_v<T, double>) {
        return "double";
    } else if constexpr (std::is_same_v<T, float>) {
        return "float";
    } else if constexpr (IsInteger<T>) {
        if constexpr (std::is_signed_v<T>) {
            return sizeof(T) == 1 ? "byte" : sizeof(T) == 2 ? "short" : sizeof(T) == 4 ? "int" : "long";
        } else {
            return sizeof(T) == 1 ? "unsignedByte" : sizeof(T) == 2 ? "unsignedShort" : sizeof(T) == 4 ? "unsignedInt" : "unsignedLong";
        }
    } else if constexpr (XmlSerializable<T>) {
        return T::XmlName;
    } else {
        static_assert(Unsupported<T>, "This type cannot be an item of a serialized std::vector.");
    }
}

template <class T>
Element ToElement(const T& value, std::string_view name) {
    Element element{std::string(name), {}, {}};
    if constexpr (std::is_same_v<T, bool>) {
        element.text = Text(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        element.text = value;
    } else if constexpr (std::is_same_v<T, DateTime>) {
        element.text = Text(value);
    } else if constexpr (std::is_same_v<T, float>) {
        element.text = Text(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        element.text = Text(static_cast<double>(value));
    } else if constexpr (IsInteger<T>) {
        element.text = std::to_string(value);
    } else if constexpr (IsVector<T>::value) {
        for (const auto& item : value) {
            element.children.push_back(ToElement(item, TypeName<typename T::value_type>()));
        }
    } else if constexpr (XmlSerializable<T>) {
        std::apply(
            [&](const auto&... fields) {
                (
                    [&](const auto& field) {
                        const auto& member = value.*(field.member);
                        using Member = std::remove_cvref_t<decltype(member)>;
                        if constexpr (IsOptional<Member>::value) {
                            if (member.has_value()) {
                                element.children.push_back(ToElement(*member, field.name));
                            }
                        } else {
                            element.children.push_back(ToElement(member, field.name));
                        }
                    }(fields),
                    ...);
            },
            T::XmlFields());
    } else {
        static_assert(Unsupported<T>, "This type is not supported by the XML serializer.");
    }
    return element;
}

template <class T>
void FromElement(const Element& element, T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        value = ParseBool(element);
    } else if constexpr (std::is_same_v<T, std::string>) {
        value = element.text;
    } else if constexpr (std::is_same_v<T, DateTime>) {
        value = ParseDateTime(element);
    } else if constexpr (std::is_same_v<T, float>) {
        value = ParseFloat(element);
    } else if constexpr (std::is_floating_point_v<T>) {
        value = static_cast<T>(ParseDouble(element));
    } else if constexpr (IsInteger<T>) {
        const std::string& text = element.text;
        T result{};
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
        if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
            InvalidValue(element, TypeName<T>());
        }
        value = result;
    } else if constexpr (IsVector<T>::value) {
        value.clear();
        std::string_view itemName = TypeName<typename T::value_type>();
        for (const Element& child : element.children) {
            if (child.name == itemName) {
                FromElement(child, value.emplace_back());
            }
        }
    } else if constexpr (XmlSerializable<T>) {
        std::apply(
            [&](const auto&... fields) {
                (
                    [&](const auto& field) {
                        const Element* child = FindChild(element, field.name);
                        if (child == nullptr) {
                            return;
                        }
                        auto& member = value.*(field.member);
                        using Member = std::remove_cvref_t<decltype(member)>;
                        if constexpr (IsOptional<Member>::value) {
                            FromElement(*child, member.emplace());
                        } else {
                            FromElement(*child, member);
                        }
                    }(fields),
                    ...);
            },
            T::XmlFields());
    } else {
        static_assert(Unsupported<T>, "This type is not supported by the XML serializer.");
    }
}

} // namespace SerializerDetail

// Objects to XML text and back: one element named after the type (XmlName), one child element per
// field in declaration order. Every failure is a SerializerError; nothing is left half-written.
class Serializer {
public:
    Serializer() = delete;

    // Makes T known to the run-time typed operations below.
    template <XmlSerializable T>
    static void Register() {
        SerializerDetail::AddType(
            typeid(T), {[](const std::any& object) { return SerializeObject(std::any_cast<const T&>(object)); },
                        [](std::string_view data) { return std::any(DeserializeObject<T>(data)); }});
    }

    // The XML text of the object held, as its run-time type; an empty std::any or an unregistered
    // type is a SerializerError.
    static std::string XmlSerializeToString(const std::any& objectInstance);
    // The object of the given (registered) type read from the XML text.
    static std::any XmlDeserializeFromString(std::string_view objectData, std::type_index type);

    template <XmlSerializable T>
    static T XmlDeserializeFromString(std::string_view objectData) {
        return DeserializeObject<T>(objectData);
    }

    template <XmlSerializable T>
    static std::string SerializeObject(const T& toSerialize) {
        return SerializerDetail::Write(SerializerDetail::ToElement(toSerialize, T::XmlName));
    }

    // Fields without an element keep their default value; unknown elements are ignored.
    template <XmlSerializable T>
    static T DeserializeObject(std::string_view toDeserialize) {
        SerializerDetail::Element root = SerializerDetail::Read(toDeserialize);
        if (root.name != T::XmlName) {
            throw SerializerError("There is an error in XML document: <" + root.name + "> was not expected.");
        }
        T result{};
        SerializerDetail::FromElement(root, result);
        return result;
    }
};

} // namespace Corvane::Helpers
