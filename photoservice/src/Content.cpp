/*
 * Turns a content folder's manifest into a Content value and back, and looks up keepcards and
 * image lists in it. Load parses the JSON, passes each part through the small helpers that check
 * its shape, and throws ContentError at the first problem; Save builds the same structure from the
 * public fields. Keys of the two image list maps are upper-cased when read, and lookups upper-case
 * the code they are given, so code that fills the maps directly must use upper-case keys too.
 */
#include "engine/Ascii.h"
#include "photoservice/Content.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include <nlohmann/json.hpp>

namespace PhotoService {

namespace {

using nlohmann::json;

// The problem text continues a sentence that begins with the file name, so callers start it with a
// verb such as "has" or "is". Because of [[noreturn]], OptionalText can end in this call without
// returning a value.
[[noreturn]] void Fail(const std::filesystem::path& file, const std::string& problem) {
    throw ContentError("The manifest " + file.string() + " " + problem);
}

// A text field that may be written as a number; absent or null gives nullopt.
std::optional<std::string> OptionalText(const json& object, const char* key, const std::filesystem::path& file) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (found->is_string()) return found->get<std::string>();
    // dump gives the JSON text of the value, so 12 becomes "12", 7.5 becomes "7.5" and true
    // becomes "true"; an amount may be written with or without quotes.
    if (found->is_number() || found->is_boolean()) return found->dump();
    Fail(file, std::string("has a \"") + key + "\" that is neither a text nor a number");
}

// Absent and null both end as an empty text here. Fields for which absence means something go
// through OptionalText instead.
std::string Text(const json& object, const char* key, const std::filesystem::path& file) {
    return OptionalText(object, key, file).value_or("");
}

// An absent member reads as an empty list or object, so callers loop over the result without a
// check. The reference points into `object` or to one of the static empties, so it must not be
// used after `object` is gone. A null is refused here, unlike in OptionalText, because its type is
// not the one asked for.
const json& Member(const json& object, const char* key, json::value_t type, const std::filesystem::path& file) {
    static const json empty_object = json::object();
    static const json empty_array = json::array();
    auto found = object.find(key);
    if (found == object.end()) return type == json::value_t::array ? empty_array : empty_object;
    if (found->type() != type) {
        Fail(file, std::string("has a \"") + key + "\" that is not " +
                       (type == json::value_t::array ? "a list" : "an object"));
    }
    return *found;
}

std::map<std::string, ImageList> ReadLists(const json& lists, const std::filesystem::path& file) {
    std::map<std::string, ImageList> result;
    for (const auto& [code, entry] : lists.items()) {
        if (!entry.is_object()) Fail(file, "has an image list \"" + code + "\" that is not an object");
        ImageList list;
        list.Success = OptionalText(entry, "success", file).value_or("true");
        for (const json& image : Member(entry, "images", json::value_t::array, file)) {
            if (!image.is_object()) Fail(file, "has an image of \"" + code + "\" that is not an object");
            // The values follow the field order of ImageEntry, so a new field there must be placed
            // in the same position here. Only "expired" keeps absent apart from empty.
            list.Images.push_back({Text(image, "code", file), Text(image, "id", file), Text(image, "creation", file),
                                   Text(image, "attraction", file), Text(image, "park", file),
                                   Text(image, "imagepath", file), OptionalText(image, "expired", file)});
        }
        // Codes that differ only in case meet under one key, and the later one replaces the
        // earlier. The JSON object is sorted by key with capitals first, so of "PW01" and "pw01"
        // the list of "pw01" stays.
        result[Engine::Ascii::ToUpper(code)] = std::move(list);
    }
    return result;
}

// Keys go out as they stand in the map. Fields read from numbers are written as texts: an id of 7
// becomes "7", which Load reads to the same value.
json WriteLists(const std::map<std::string, ImageList>& lists) {
    json result = json::object();
    for (const auto& [code, list] : lists) {
        json images = json::array();
        for (const auto& image : list.Images) {
            json entry = {{"code", image.Code},
                          {"id", image.Id},
                          {"creation", image.Creation},
                          {"attraction", image.Attraction},
                          {"park", image.Park},
                          {"imagepath", image.ImagePath}};
            // Left out when absent, so that loading gives nullopt again and not an empty text.
            if (image.Expired) entry["expired"] = *image.Expired;
            images.push_back(std::move(entry));
        }
        result[code] = {{"success", list.Success}, {"images", std::move(images)}};
    }
    return result;
}

struct FaultName {
    FaultKind kind;
    const char* name;
};
// Load searches this table by name and Save by kind. Save uses the row it finds directly, so each
// FaultKind must have one here.
constexpr FaultName FAULT_NAMES[] = {{FaultKind::None, "none"},         {FaultKind::DropMidBody, "drop"},
                                     {FaultKind::HtmlPage, "html"},     {FaultKind::NotFound, "404"},
                                     {FaultKind::ServerError, "500"},   {FaultKind::NotXml, "notxml"},
                                     {FaultKind::BadXml, "badxml"},     {FaultKind::Doctype, "doctype"},
                                     {FaultKind::HugeBody, "huge"},     {FaultKind::Trickle, "trickle"},
                                     {FaultKind::WrongLength, "badlength"}, {FaultKind::Crawl, "crawl"},
                                     {FaultKind::ShortLength, "shortlength"}, {FaultKind::Overlong, "overlong"},
                                     {FaultKind::Gzip, "gzip"},         {FaultKind::HugeIni, "hugeini"},
                                     {FaultKind::Endless, "endless"}};

} // namespace

Content Content::Load(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / MANIFEST;
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ContentError("Cannot read the manifest " + file.string());
    // With exceptions turned off, parse returns a discarded value for bad JSON, so a syntax error
    // leaves as a ContentError like the other problems.
    json manifest = json::parse(in, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object()) Fail(file, "is not a JSON object");

    Content content;
    // Files and the video folders are joined to Root below; an absolute Root keeps them valid when
    // the working directory changes later.
    content.Root = std::filesystem::absolute(folder);
    for (const json& entry : Member(manifest, "keepcards", json::value_t::array, file)) {
        if (!entry.is_object()) Fail(file, "has a keepcard that is not an object");
        KeepcardEntry keepcard{Text(entry, "customer", file), Text(entry, "code", file),
                               OptionalText(entry, "amount", file), OptionalText(entry, "expiration", file),
                               OptionalText(entry, "success", file).value_or("true")};
        content.Keepcards.push_back(std::move(keepcard));
    }
    content.Fotokeys = ReadLists(Member(manifest, "fotokeys", json::value_t::object, file), file);
    content.Photowalls = ReadLists(Member(manifest, "photowalls", json::value_t::object, file), file);
    if (auto files = OptionalText(manifest, "files", file)) content.Files = content.Root / *files;
    for (const auto& [number, path] : Member(manifest, "videoHosts", json::value_t::object, file).items()) {
        // all_of is true for an empty name, hence the separate test for it. The lambda takes
        // unsigned char because isdigit is undefined for negative values.
        if (!path.is_string() || number.empty() ||
            !std::all_of(number.begin(), number.end(), [](unsigned char c) { return std::isdigit(c); })) {
            Fail(file, "has a video host \"" + number + "\" that is not a number naming a folder");
        }
        content.VideoHosts[std::stoi(number)] = content.Root / path.get<std::string>();
    }
    for (const json& entry : Member(manifest, "faults", json::value_t::array, file)) {
        if (!entry.is_object()) Fail(file, "has a fault that is not an object");
        FaultRule rule;
        rule.Path = Text(entry, "path", file);
        // An entry without a kind counts as "none", which makes it a pure delay.
        const std::string kind = OptionalText(entry, "kind", file).value_or("none");
        auto named = std::find_if(std::begin(FAULT_NAMES), std::end(FAULT_NAMES),
                                  [&](const FaultName& name) { return kind == name.name; });
        if (named == std::end(FAULT_NAMES)) Fail(file, "has a fault of unknown kind \"" + kind + "\"");
        rule.Effect.Kind = named->kind;
        // Kept as JSON until the type is checked, so 1.5, "3" or null is refused through Fail and
        // not cut to a whole number or thrown as a library error.
        const json delay = entry.value("delayMs", json(0));
        const json times = entry.value("times", json(-1));
        if (!delay.is_number_integer() || !times.is_number_integer()) {
            Fail(file, "has a fault whose \"delayMs\" or \"times\" is not a whole number");
        }
        rule.Effect.Delay = std::chrono::milliseconds(delay.get<long long>());
        rule.Times = times.get<int>();
        content.Faults.push_back(std::move(rule));
    }
    return content;
}

void Content::Save() const {
    json manifest = json::object();
    json keepcards = json::array();
    for (const auto& keepcard : Keepcards) {
        json entry = {{"customer", keepcard.Customer}, {"code", keepcard.Code}, {"success", keepcard.Success}};
        if (keepcard.Amount) entry["amount"] = *keepcard.Amount;
        if (keepcard.Expiration) entry["expiration"] = *keepcard.Expiration;
        keepcards.push_back(std::move(entry));
    }
    manifest["keepcards"] = std::move(keepcards);
    manifest["fotokeys"] = WriteLists(Fotokeys);
    manifest["photowalls"] = WriteLists(Photowalls);
    // Undoes the join made in Load, so Root/files becomes "files" again and the folder can be
    // moved. generic_string writes forward slashes on any platform.
    if (!Files.empty()) manifest["files"] = std::filesystem::relative(Files, Root).generic_string();
    json hosts = json::object();
    for (const auto& [number, path] : VideoHosts) {
        hosts[std::to_string(number)] = std::filesystem::relative(path, Root).generic_string();
    }
    manifest["videoHosts"] = std::move(hosts);
    json faults = json::array();
    for (const auto& rule : Faults) {
        auto named = std::find_if(std::begin(FAULT_NAMES), std::end(FAULT_NAMES),
                                  [&](const FaultName& name) { return rule.Effect.Kind == name.kind; });
        faults.push_back({{"path", rule.Path},
                          {"kind", named->name},
                          {"delayMs", rule.Effect.Delay.count()},
                          {"times", rule.Times}});
    }
    manifest["faults"] = std::move(faults);

    // Lets Save work for a folder that does not exist yet.
    std::filesystem::create_directories(Root);
    const std::filesystem::path file = Root / MANIFEST;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << manifest.dump(2) << "\n";
    if (!out) throw ContentError("Cannot write the manifest " + file.string());
}

// Compares without case against the entries as stored, so Keepcards needs no upper-casing. The
// first match wins. The pointer goes into the vector and is good only until Keepcards changes or
// the Content is gone.
const KeepcardEntry* Content::FindKeepcard(const std::string& customer, const std::string& code) const {
    for (const auto& keepcard : Keepcards) {
        if (Engine::Ascii::EqualsNoCase(keepcard.Customer, customer) && Engine::Ascii::EqualsNoCase(keepcard.Code, code)) {
            return &keepcard;
        }
    }
    return nullptr;
}

// "k7d2" finds the key "K7D2". nullptr means the code is unknown, which is not the same as a
// pointer to a list without images.
const ImageList* Content::FindFotokey(const std::string& code) const {
    auto found = Fotokeys.find(Engine::Ascii::ToUpper(code));
    return found == Fotokeys.end() ? nullptr : &found->second;
}

// Searches only the photowalls: the two maps are separate, so a fotokey is not found here.
const ImageList* Content::FindPhotowall(const std::string& code) const {
    auto found = Photowalls.find(Engine::Ascii::ToUpper(code));
    return found == Photowalls.end() ? nullptr : &found->second;
}

} // namespace PhotoService
