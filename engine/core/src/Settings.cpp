#include "engine/Settings.h"

#include <fstream>
#include <mutex>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace Engine {

namespace {

struct Store {
    std::mutex mutex;
    nlohmann::json values = nlohmann::json::object();
};

Store& Current() {
    static Store store;
    return store;
}

} // namespace

void Settings::Load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot read the settings file " + file.string());
    nlohmann::json values = nlohmann::json::parse(in, nullptr, false);
    if (values.is_discarded() || !values.is_object()) {
        throw std::runtime_error("The settings file " + file.string() + " is not a JSON object");
    }
    std::lock_guard lock(Current().mutex);
    Current().values = std::move(values);
}

void Settings::Clear() {
    std::lock_guard lock(Current().mutex);
    Current().values = nlohmann::json::object();
}

bool Settings::Has(std::string_view key) {
    std::lock_guard lock(Current().mutex);
    return Current().values.contains(key);
}

std::string Settings::Text(std::string_view key, std::string_view fallback) {
    std::lock_guard lock(Current().mutex);
    auto found = Current().values.find(key);
    if (found == Current().values.end() || found->is_null()) return std::string(fallback);
    return found->is_string() ? found->get<std::string>() : found->dump();
}

double Settings::Number(std::string_view key, double fallback) {
    std::lock_guard lock(Current().mutex);
    auto found = Current().values.find(key);
    if (found == Current().values.end() || !found->is_number()) return fallback;
    return found->get<double>();
}

bool Settings::Flag(std::string_view key, bool fallback) {
    std::lock_guard lock(Current().mutex);
    auto found = Current().values.find(key);
    if (found == Current().values.end() || found->is_null()) return fallback;
    if (!found->is_boolean()) {
        throw std::runtime_error("The setting " + std::string(key) + " is not true or false: " + found->dump());
    }
    return found->get<bool>();
}

void Settings::SetText(std::string_view key, std::string_view value) {
    std::lock_guard lock(Current().mutex);
    Current().values[std::string(key)] = std::string(value);
}

void Settings::SetNumber(std::string_view key, double value) {
    std::lock_guard lock(Current().mutex);
    Current().values[std::string(key)] = value;
}

void Settings::SetFlag(std::string_view key, bool value) {
    std::lock_guard lock(Current().mutex);
    Current().values[std::string(key)] = value;
}

} // namespace Engine
