/*
 * Fetches one photo and its .mp4 frame, starting from a folder code in Globals::QrParams. Start
 * and Retry both launch LoadAsyncData, which downloads a small key=value file, takes the names
 * from it, then downloads the frame and after it the photo. Each step needs the one before it, and
 * a failed download or a refused name ends the run with the network error panel. Only a complete
 * run adds the gallery row and shows PanelOK, after which the screen waits for GoToAR or Back.
 */
#include "loading/LoadingScreens.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "LoadingSupport.h"
#include "engine/Files.h"
#include "engine/Log.h"
#include "engine/Preferences.h"
#include "helpers/IniParser.h"
#include "helpers/StringFunctions.h"
#include "records/Gallery.h"
#include "services/FileManager.h"
#include "services/Globals.h"
#include "services/PhotoAddress.h"

namespace TavoLark {

namespace {

using Corvane::Helpers::IniParser;

// "MM\/dd\/yyyy ..." (slashes escaped, anything after the year ignored) as "yyyy-MM-dd". Throws
// std::out_of_range when fewer than 8 characters are left once every "\/" is removed.
std::string CreationDate(std::string value) {
    for (std::size_t at; (at = value.find("\\/")) != std::string::npos;) value.erase(at, 2);
    using Corvane::Helpers::StringFunctions;
    // For "12\/31\/2023 10:00" the loop leaves "12312023 10:00" and this keeps "12312023". The
    // year is then its last four characters, the month its first two, and the day the first two of
    // "312023", giving "2023-12-31".
    const std::string date = StringFunctions::Left(value, 8);
    return StringFunctions::Right(date, 4) + "-" + StringFunctions::Left(date, 2) + "-" +
           StringFunctions::Left(StringFunctions::Right(date, 6), 2);
}

} // namespace

void LoadFotoAsynch::Configure(Engine::ComponentSettings& settings) {
    LoadingScreen::Configure(settings);
    PanelOK = settings.RequiredObject("PanelOK");
}

void LoadFotoAsynch::DeclareOperations(Engine::OperationTable& table) {
    LoadingScreen::DeclareOperations(table);
    table.Add("Retry", &LoadFotoAsynch::Retry);
    table.Add("GoToAR", &LoadFotoAsynch::GoToAR);
}

void LoadFotoAsynch::Start() {
    LoadingScreen::Start();
    StartRoutine(LoadAsyncData());
}

void LoadFotoAsynch::Retry() {
    PanelNetworkError->SetActive(false);
    StartRoutine(LoadAsyncData());
}

void LoadFotoAsynch::GoToAR() { Leave(LevelName); }

Engine::Routine LoadFotoAsynch::LoadAsyncData() {
    const std::string folder = Globals::QrParams.empty() ? std::string() : Globals::QrParams.front();
    const std::string configName = folder + "_" + CONFIG_FILE;
    // Stays empty when the code is refused. C++ forbids co_await inside a catch handler, so the
    // handler only logs, and the test below sends a refusal down the same path as a failed
    // download.
    std::string configAddress;
    try {
        configAddress = PhotoFolderFileAddress(folder, CONFIG_FILE);
    } catch (const std::invalid_argument& refused) {
        Engine::Log::Error(std::string("Refused the photo code: ") + refused.what());
    }
    if (configAddress.empty() || !co_await _fileManager->DownloadFile(configAddress, configName)) {
        ShowNetworkError();
        co_await Engine::NextFrame();
        co_return;
    }

    auto record = std::make_shared<Gallery>(ActiveDB::Db);
    std::string frame;
    for (const std::string& line : ReadLines(Globals::PersistentDataPath + configName)) {
        Engine::Log::Info(Engine::PrintableText(line));
        // Assigns only when the line yields a value for the key, so lines about other keys change
        // nothing. If a key occurs twice, the later non-empty value wins.
        auto apply = [&line](const char* key, auto&& assign) {
            if (std::string value = IniParser::GetValueByParameter(line, key); !value.empty()) assign(std::move(value));
        };
        apply("code=", [&](std::string value) { record->Code(std::move(value)); });
        apply("frame=", [&](std::string value) { frame = std::move(value); });
        apply("park=", [&](std::string value) { record->Park(std::move(value)); });
        apply("attraction=", [&](std::string value) { record->Attraction(std::move(value)); });
        apply("dateCreation=", [&](std::string value) {
            try {
                record->Creation(CreationDate(std::move(value)));
            } catch (const std::out_of_range&) {
                // Thrown again as std::invalid_argument so that the message carries the file name
                // and the offending line.
                throw std::invalid_argument("dateCreation of " + configName + " is shorter than 8 characters: \"" +
                                            Engine::PrintableText(line) + "\"");
            }
        });
    }

    const std::string frameName = frame + ".mp4";
    const std::string photoName = record->Code() + ".jpg";
    // Both names come from downloaded text and become local paths, so they are checked before any
    // use. The second check is skipped once the first has failed.
    if (!CheckFileName(frameName, configName) || !CheckFileName(photoName, configName)) {
        co_await Engine::NextFrame();
        co_return;
    }

    Engine::Preferences& preferences = Engine::Preferences::Current();
    bool fetched = co_await _fileManager->DownloadFile(FrameAddress(frameName), frameName);
    if (fetched) {
        // Stored only once the frame has arrived. The photo's preferences and the gallery row wait
        // for the photo as well.
        Globals::FrameName = frameName;
        preferences.SetString("FrameName", frameName);
        preferences.SetString("ParkName", record->Park());
        // Reuses the flag, so the block below handles a failure of either download.
        fetched = co_await _fileManager->DownloadFile(PhotoFolderFileAddress(folder, photoName), photoName);
    }
    if (!fetched) {
        ShowNetworkError();
        co_await Engine::NextFrame();
        co_return;
    }

    record->ImagePath(photoName);
    preferences.SetString("FotoName", photoName);
    preferences.SetString("FotoCode", record->Code());
    Globals::LastARFoto = record;
    Gallery::AddImage(*record);
    Globals::UpdateCounters();
    PanelOK->SetActive(true);
    co_await Engine::NextFrame();
}

} // namespace TavoLark
