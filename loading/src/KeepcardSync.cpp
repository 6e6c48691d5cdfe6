#include "loading/LoadingScreens.h"

#include <stdexcept>
#include <string>

#include "LoadingSupport.h"
#include "engine/Files.h"
#include "engine/FrameLoop.h"
#include "engine/Log.h"
#include "records/Keepcard.h"
#include "services/FileManager.h"
#include "services/Globals.h"
#include "services/TavolarkServiceManager.h"
#include "storage/ConnectionScope.h"
#include "storage/Errors.h"

namespace TavoLark {

namespace {

using Corvane::Helpers::DateTime;

constexpr const char* STORED_KEEPCARDS = "SELECT customer, code FROM Keepcard";

} // namespace

void KeepcardSync::Configure(Engine::ComponentSettings& settings) {
    LoadingScreen::Configure(settings);
    TotImages = settings.Object("TotImages");
}

void KeepcardSync::Start() {
    LoadingScreen::Start();
    timeout = _rules.countdownSeconds;
    startUpdate = DateTime::Now().TimeOfDay();
    DebugInfo("START LOAD GALLERY ASYNC:" + startUpdate.ToString());
    StartRoutine(Run());
}

void KeepcardSync::Update() {
    if (ShowListProgress(TotImages.Get())) timeout = _rules.countdownSeconds;
    timeout -= Engine::Time::DeltaTime();
    if (timeout <= 0) ShowNetworkError();
    if (_totKeepcard == 0 && _downloadComplete) {
        Globals::UpdateCounters();
        Leave(LevelName);
    }
}

std::string KeepcardSync::State() const {
    char countdown[32];
    std::snprintf(countdown, sizeof countdown, "%.1f", timeout > 0 ? timeout : 0.0);
    return "keepcards to find " + std::to_string(_totKeepcard) + ", countdown " + countdown + " s" +
           (RunningRoutines() > 0 ? ", loading" : _downloadComplete ? ", loaded" : "") + IncompleteListsState();
}

bool KeepcardSync::KeepcardFound(const Keepcard& keepcard) {
    if (_rules.storeFoundKeepcards) {
        try {
            Keepcard::AddKeepcard(keepcard);
        } catch (const Corvane::Tabula::Data::StorageError& refused) {
            // A failed check, as a failure of the service's found-handler is: the run goes on.
            Engine::Log::Error("Cannot store the keepcard " + Engine::PrintableText(keepcard.code()) + ": " +
                               refused.what());
            return false;
        }
    }
    --_totKeepcard;
    return true;
}

void KeepcardSync::KeepcardError() { DebugInfo("Keepcard not valid!"); }

void KeepcardSync::Lap(const std::string& label) {
    if (!Globals::IsDebug) return;
    const Corvane::Helpers::TimeSpan now = DateTime::Now().TimeOfDay();
    Engine::Log::Info(label + (now - startUpdate).ToString());
    startUpdate = now;
}

Engine::Routine KeepcardSync::Run() {
    if (_rules.oneRunAtATime) {
        co_await OneRunAtATime(_isRequesting, Steps(), false);
    } else {
        co_await Steps();
    }
}

Engine::Routine KeepcardSync::Steps() {
    const Engine::Ref<TavolarkServiceManager> service = TheServiceManager();
    ConnectionScope connection(ActiveDB::Db);
    const MDDataTable keepcards = connection->GetDataTable(STORED_KEEPCARDS);
    connection.Close();
    _totKeepcard = static_cast<int>(keepcards.Rows().size());

    for (const MDDataRowPtr& row : keepcards.Rows()) {
        std::string customer;
        std::string code;
        DB::GetDbValue(row->Item("customer"), customer);
        DB::GetDbValue(row->Item("code"), code);
        if (_rules.logEveryCode) Engine::Log::Info("Loop LoadKeepcardData - Code: " + code);
        const std::shared_ptr<Keepcard> found = co_await service->GetKeepcardInfo(customer, code);
        if (!found || !KeepcardFound(*found)) KeepcardError();
        Lap("GET KEEPCARD INFO: ");
        co_await ReadList(TavolarkServiceManager::ReadImagesFromFotokey(code, NewListProgress()), code, TotImages);
        Lap(_rules.imagesTimingLine);
        timeout = _rules.countdownSeconds;
        co_await Engine::NextFrame();
    }

    MissingPhotoList missing = co_await FindMissingPhotos(true, _rules.galleryLine);
    for (const std::string& name : missing.Refused) CheckFileName(name, "the image list");
    co_await DownloadPhotos(_fileManager, TotImages, std::move(missing.Photos), [this] {
        Lap("DOWNLOAD FILE: ");
        timeout = _rules.countdownSeconds;
    });

    _downloadComplete = true;
    _isRequesting = false;
}

LoadKeepcardAsynch::LoadKeepcardAsynch()
    : KeepcardSync(Rules{.countdownSeconds = TIMEOUT,
                         .storeFoundKeepcards = true,
                         .oneRunAtATime = true,
                         .logEveryCode = true,
                         .imagesTimingLine = "GET IMAGES FROM FOTOKEY: ",
                         .galleryLine = nullptr}) {}

void LoadKeepcardAsynch::DeclareOperations(Engine::OperationTable& table) {
    KeepcardSync::DeclareOperations(table);
    table.Add("Retry", &LoadKeepcardAsynch::Retry);
}

void LoadKeepcardAsynch::Retry() {
    PanelNetworkError->SetActive(false);
    StartRoutine(Run());
}

LoadGalleryAsynch::LoadGalleryAsynch()
    : KeepcardSync(Rules{.countdownSeconds = TIMEOUT,
                         .storeFoundKeepcards = false,
                         .oneRunAtATime = false,
                         .logEveryCode = false,
                         .imagesTimingLine = "GET IMAGES FROM FOTOKEY INFO: ",
                         .galleryLine = "UPDATE GALLERY"}) {}

void LoadGalleryAsynch::DeclareOperations(Engine::OperationTable& table) {
    KeepcardSync::DeclareOperations(table);
    table.Add("Continue", &LoadGalleryAsynch::Continue);
}

void LoadGalleryAsynch::Continue() {
    PanelNetworkError->SetActive(false);
    Leave(LevelName);
}

} // namespace TavoLark
