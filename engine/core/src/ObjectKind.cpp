/*
 * Keeps a process-wide table from type names to factories, through which layouts make the kinds of
 * their objects; adding a name again replaces its entry.
 */
#include "engine/ObjectKind.h"

#include <map>

namespace Engine {

namespace {

struct Kind {
    ObjectKinds::Factory factory;
    bool takesTexture = false;
};

std::map<std::string, Kind, std::less<>>& TheKinds() {
    // Made on first use, so Add works even from another file's static initialiser.
    static std::map<std::string, Kind, std::less<>> kinds;
    return kinds;
}

} // namespace

void ObjectKinds::Add(std::string type, Factory factory, bool takesTexture) {
    TheKinds().insert_or_assign(std::move(type), Kind{std::move(factory), takesTexture});
}

bool ObjectKinds::Has(std::string_view type) { return TheKinds().contains(type); }

bool ObjectKinds::TakesTexture(std::string_view type) {
    auto found = TheKinds().find(type);
    return found != TheKinds().end() && found->second.takesTexture;
}

std::unique_ptr<ObjectKind> ObjectKinds::Create(std::string_view type, const KindLayout& layout) {
    auto found = TheKinds().find(type);
    // An unregistered name gives null rather than an error.
    return found == TheKinds().end() ? nullptr : found->second.factory(layout);
}

} // namespace Engine
