/*
 * Holds what the loading screens share: required settings, the network error panel, the progress
 * of an image list and the way out. A derived screen calls Configure and Start of this class
 * first, because its own steps rely on LevelName, the panel and _fileManager. For a list,
 * NewListProgress creates an object shared with the reader, ShowListProgress displays it, and
 * ReadList awaits the end and releases it. Leave and OnDestroy cancel a list that is still being
 * read.
 */
#include "loading/LoadingScreens.h"

#include <cstdio>
#include <stdexcept>

#include "engine/Files.h"
#include "engine/FrameLoop.h"
#include "engine/Log.h"
#include "engine/Strings.h"
#include "engine/Widgets.h"
#include "services/FileManager.h"
#include "services/TavolarkServiceManager.h"

namespace TavoLark {

namespace {

constexpr const char* HOME_SCREEN = "Home";

// 40000 -> "40,000".
std::string GroupedNumber(std::size_t number) {
    std::string digits = std::to_string(number);
    // Works from the right, so the positions still to come stay valid. 1234567 becomes "1234,567"
    // and then "1,234,567".
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

} // namespace

void LoadingScreen::Configure(Engine::ComponentSettings& settings) {
    if (!settings.Has("LevelName")) {
        throw Engine::LayoutError(TypeName() + " of \"" + Object().Name() + "\": setting \"LevelName\" is missing");
    }
    LevelName = settings.Text("LevelName");
    PanelNetworkError = settings.RequiredObject("PanelNetworkError");
}

void LoadingScreen::DeclareOperations(Engine::OperationTable& table) { table.Add("Back", &LoadingScreen::Back); }

void LoadingScreen::Start() {
    _fileManager = GetComponent<FileManager>();
    if (!_fileManager) throw std::logic_error(TypeName() + " of \"" + Object().Name() + "\" has no FileManager");
}

void LoadingScreen::Back() { Leave(HOME_SCREEN); }

TavolarkServiceManager& LoadingScreen::TheServiceManager() const {
    TavolarkServiceManager* service = TavolarkServiceManager::Instance();
    if (!service) throw std::logic_error(TypeName() + " of \"" + Object().Name() + "\" finds no TavolarkServiceManager");
    return *service;
}

std::shared_ptr<ImageListProgress> LoadingScreen::NewListProgress() {
    // Cancels a list left from an earlier run. The new run gets an object of its own, so that
    // cancellation cannot reach it.
    EndListProgress();
    _listProgress = std::make_shared<ImageListProgress>();
    _listRead = 0;
    return _listProgress;
}

bool LoadingScreen::ShowListProgress(Engine::ScreenObject* label) {
    if (!_listProgress) return false;
    // Relaxed order is enough, since the number only feeds the label and the comparison below.
    const std::size_t read = _listProgress->Read.load(std::memory_order_relaxed);
    const std::size_t total = _listProgress->Total.load();
    if (auto* text = label ? label->GetComponent<Engine::Label>() : nullptr) {
        text->Text = total == 0 ? Engine::Translate("Reading the list")
                                : Engine::Translate("Reading the list: {0} of {1}", {GroupedNumber(read), GroupedNumber(total)});
    }
    // Tells the caller whether the count moved since the previous call. NewListProgress sets
    // _listRead to 0, so a new list that has read nothing yet reports no advance.
    const bool advanced = read != _listRead;
    _listRead = read;
    return advanced;
}

void LoadingScreen::EndListProgress(Engine::ScreenObject* label) {
    // Cancel is set before the reference is dropped, because the reader may hold its own and would
    // otherwise go on. A second call finds no progress and at most clears the label.
    if (_listProgress) _listProgress->Cancel = true;
    _listProgress.reset();
    if (auto* text = label ? label->GetComponent<Engine::Label>() : nullptr) text->Text.clear();
}

// Takes the task and the code by value, so the coroutine frame owns them across the co_await. On
// failure the progress is ended and the label cleared before the exception goes on to the caller.
Engine::Task<std::size_t> LoadingScreen::ReadList(Engine::Task<std::size_t> list, std::string code,
                                                  Engine::Ref<Engine::ScreenObject> label) {
    std::size_t images = 0;
    try {
        images = co_await std::move(list);
    } catch (...) {
        EndListProgress(label.Get());
        throw;
    }
    // Must come before the progress is released, since it reads the Refused and Total counts. It
    // ends the progress without a label, so the next call is there to clear the text.
    EndImageList(code);
    EndListProgress(label.Get());
    co_return images;
}

void LoadingScreen::EndImageList(const std::string& code) {
    if (_listProgress) {
        if (const std::size_t refused = _listProgress->Refused.load(); refused > 0) {
            // Adds up over the life of the screen; IncompleteListsState reports the sum.
            ++_incompleteLists;
            Engine::Log::Error("The image list of " + Engine::PrintableText(code) + " is incomplete: " +
                               std::to_string(refused) + " of " + std::to_string(_listProgress->Total.load()) +
                               " images not stored");
        }
    }
    EndListProgress();
}

std::string LoadingScreen::IncompleteListsState() const {
    // The text brings its own leading comma, as in ", 2 incomplete image lists", so callers can
    // append it to their state unconditionally.
    if (_incompleteLists == 0) return "";
    return ", " + std::to_string(_incompleteLists) + " incomplete image list" + (_incompleteLists > 1 ? "s" : "");
}

void LoadingScreen::OnDestroy() { EndListProgress(); }

void LoadingScreen::Leave(const std::string& screen) {
    EndListProgress();
    // The aborted download deletes its partial file at once; the run must not start the next one.
    if (_fileManager) _fileManager->AbortDownload();
    StopAllRoutines();
    Engine::FrameLoop::Current().LoadScreen(screen);
}

void LoadingScreen::ShowNetworkError() { PanelNetworkError->SetActive(true); }

// Returns true for a plain file name. Otherwise it logs the reason and shows the panel itself, so
// a caller only has to end its run. The name and its origin pass through PrintableText because
// they can contain downloaded text.
bool LoadingScreen::CheckFileName(const std::string& name, const std::string& origin) {
    const std::string problem = Engine::PlainFileNameProblem(name);
    if (problem.empty()) return true;
    Engine::Log::Error("Refused the file name \"" + Engine::PrintableText(name) + "\" from " +
                       Engine::PrintableText(origin) + ": " + problem);
    ShowNetworkError();
    return false;
}

void RegisterLoadingComponents() {
    using Engine::ComponentRegistry;
    FileManager::Register();
    TavolarkServiceManager::Register();
    ComponentRegistry::Add<LoadKeepcardAsynch>("LoadKeepcardAsynch");
    ComponentRegistry::Add<LoadGalleryAsynch>("LoadGalleryAsynch");
    ComponentRegistry::Add<LoadPhotowallAsynch>("LoadPhotowallAsynch");
    ComponentRegistry::Add<LoadFotoAsynch>("LoadFotoAsynch");
    ComponentRegistry::Add<LoadVideoAsynch>("LoadVideoAsynch");
}

} // namespace TavoLark
