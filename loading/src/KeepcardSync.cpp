#include "loading/LoadingScreens.h"

#include <exception>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>
#include <string>

#include "LoadingSupport.h"
#include "engine/Files.h"
#include "engine/FrameLoop.h"
#include "engine/Log.h"
#include "records/Keepcard.h"
#include "services/FileManager.h"
#include "services/Globals.h"
#include "services/PhotoLedger.h"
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
    // A retry of the failed files fetches just those, for the keepcards they belong to.
    std::set<std::string> retry(Globals::RetryFiles.begin(), Globals::RetryFiles.end());
    Globals::RetryFiles.clear();
    _totKeepcard = retry.empty() ? static_cast<int>(keepcards.Rows().size()) : 0;

    std::vector<std::pair<std::string, std::string>> synced;
    for (const MDDataRowPtr& row : keepcards.Rows()) {
        std::string customer;
        std::string code;
        DB::GetDbValue(row->Item("customer"), customer);
        DB::GetDbValue(row->Item("code"), code);
        if (!retry.empty()) {
            synced.emplace_back(customer, code);
            continue;
        }
        if (_rules.logEveryCode) Engine::Log::Info("Loop LoadKeepcardData - Code: " + code);
        const std::shared_ptr<Keepcard> found = co_await service->GetKeepcardInfo(customer, code);
        if (!found || !KeepcardFound(*found)) KeepcardError();
        Lap("GET KEEPCARD INFO: ");
        const std::shared_ptr<ImageListProgress> progress = NewListProgress();
        std::exception_ptr listFailure;
        try {
            co_await TavolarkServiceManager::ReadImagesFromFotokey(code, progress);
        } catch (const std::exception&) {
            listFailure = std::current_exception();
        }
        if (listFailure) {
            RecordListFailure(customer, code, listFailure);
            std::rethrow_exception(listFailure);
        }
        std::vector<std::string> files;
        for (const std::string& listed : progress->Codes) files.push_back(Ledger::MediaFileName(listed));
        Ledger::AssignKeepcard(ActiveDB::Db, code, files);
        synced.emplace_back(customer, code);
        EndImageList(code);
        Lap(_rules.imagesTimingLine);
        timeout = _rules.countdownSeconds;
        co_await Engine::NextFrame();
    }

    MissingPhotoList missing = co_await FindMissingPhotos(true, _rules.galleryLine);
    for (const std::string& name : missing.Refused) CheckFileName(name, "the image list");
    if (!retry.empty()) {
        std::erase_if(missing.Photos, [&retry](const PhotoToFetch& photo) { return !retry.contains(photo.FileName); });
    }
    std::map<std::string, std::string> failures;
    co_await DownloadPhotos(_fileManager, TotImages, std::move(missing.Photos), [this, &failures](const PhotoOutcome& outcome) {
        if (!outcome.Landed) failures[outcome.Photo.FileName] = outcome.Failure.empty() ? "not fetched" : outcome.Failure;
        Lap("DOWNLOAD FILE: ");
        timeout = _rules.countdownSeconds;
    });
    for (const auto& [customer, code] : synced) RecordSyncStatus(customer, code, failures);

    _downloadComplete = true;
    _isRequesting = false;
}

void KeepcardSync::RecordSyncStatus(const std::string& customer, const std::string& code,
                                    const std::map<std::string, std::string>& failures) {
    const auto db = ActiveDB::Db;
    Ledger::SyncReport status;
    status.Customer = customer;
    status.Code = code;
    status.LastSync = Ledger::StampOf(DateTime::Now());
    // Failed: listed and still not here, whichever run failed on it; the last error is this run's
    // last failure, or the one before while files it named are still missing.
    std::string lastError;
    for (const Ledger::PhotoRecord& file : Ledger::FilesOf(db, code)) {
        if (file.Purged) continue;
        ++status.Listed;
        std::error_code error;
        if (std::filesystem::is_regular_file(std::filesystem::path(Globals::PersistentDataPath) / file.FileName, error)) {
            ++status.Here;
            continue;
        }
        status.FailedFiles.push_back(file.FileName);
        if (const auto failed = failures.find(file.FileName); failed != failures.end()) {
            lastError = file.FileName + ": " + failed->second;
        }
    }
    status.Failed = static_cast<int>(status.FailedFiles.size());
    if (lastError.empty() && !status.FailedFiles.empty()) {
        if (const auto before = Ledger::FindSyncStatus(db, code)) lastError = before->LastError;
    }
    status.LastError = lastError;
    Ledger::SaveSyncStatus(db, status);
}

void KeepcardSync::RecordListFailure(const std::string& customer, const std::string& code, std::exception_ptr failure) {
    std::string why = "the image list failed";
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        why = std::string("image list: ") + error.what();
    }
    try {
        Ledger::SyncReport status = Ledger::FindSyncStatus(ActiveDB::Db, code).value_or(Ledger::SyncReport{});
        status.Customer = customer;
        status.Code = code;
        status.LastError = why;
        Ledger::SaveSyncStatus(ActiveDB::Db, status);
    } catch (const std::exception& error) {
        Engine::Log::Error(std::string("Cannot record the sync status: ") + error.what());
    }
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
