/*
 * Carries out the loading run of the two keepcard screens: Steps reads the stored keepcards,
 * checks each with the service, reads its image list, then downloads the missing photos and
 * records the sync status of each keepcard. The routine and the per-frame Update meet in three
 * fields: completed steps refill timeout and Update drains it, and Update leaves the screen once
 * _totKeepcard is 0 and _downloadComplete is true. A failed check is only collected for the panel,
 * while a failed image list ends the run with an exception. The derived screens differ by the
 * Rules they pass, and one adds Retry.
 */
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
#include "engine/Strings.h"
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

// Why a pass was not brought up to date, as the visitor reads it.
std::string Reason(KeepcardCheckOutcome outcome) {
    switch (outcome) {
    case KeepcardCheckOutcome::NotKnown: return Engine::Translate("the photo service does not know it");
    case KeepcardCheckOutcome::NoConnection: return Engine::Translate("no connection");
    case KeepcardCheckOutcome::ServerError: return Engine::Translate("the photo service had an error");
    case KeepcardCheckOutcome::NotKept: return Engine::Translate("it could not be saved on this phone");
    // Steps turns Found into NotKept before it records a pass, so ShowFailedPasses never prints
    // the empty text.
    case KeepcardCheckOutcome::Found: break;
    }
    return "";
}

} // namespace

void KeepcardSync::Configure(Engine::ComponentSettings& settings) {
    LoadingScreen::Configure(settings);
    TotImages = settings.Object("TotImages");
    NetworkErrorText = settings.ComponentOn<Engine::Label>("NetworkErrorText");
    // Keeps the designer's wording, because ShowFailedPasses overwrites the label and Steps puts
    // this text back when the next run begins.
    if (NetworkErrorText) _networkErrorText = NetworkErrorText->Text;
}

void KeepcardSync::DeclareOperations(Engine::OperationTable& table) {
    LoadingScreen::DeclareOperations(table);
    table.Add("Continue", &KeepcardSync::Continue);
}

void KeepcardSync::Continue() {
    PanelNetworkError->SetActive(false);
    Leave(LevelName);
}

// Builds one line per failed pass, such as "Pass C1 (U1): no connection.", and adds the screen's
// own hint below. Without the optional label the panel still opens, only without the names.
void KeepcardSync::ShowFailedPasses() {
    if (_failedPasses.empty()) return;
    std::string text = Engine::Translate("Not updated:");
    for (const FailedPass& pass : _failedPasses) {
        text += "\n" + Engine::Translate("Pass {0} ({1}): {2}.", {pass.code, pass.customer, Reason(pass.outcome)});
    }
    text += "\n";
    text += _rules.failedPassesHint();
    if (NetworkErrorText) NetworkErrorText->Text = text;
    ShowNetworkError();
}

void KeepcardSync::Start() {
    LoadingScreen::Start();
    // The countdown and the time mark are set before the routine starts, since Update counts down
    // from the first and Lap measures from the second.
    timeout = _rules.countdownSeconds;
    startUpdate = DateTime::Now().TimeOfDay();
    DebugInfo("START LOAD GALLERY ASYNC:" + startUpdate.ToString());
    StartRoutine(Run());
}

// timeout is the time left since the last completed step, not since the start: on a 10 s screen, a
// photo that finishes with 2 s left sets it back to 10. Below 0 it keeps falling, and
// ShowNetworkError is called each frame until a step refills it.
void KeepcardSync::Update() {
    if (ShowListProgress(TotImages.Get())) timeout = _rules.countdownSeconds;
    timeout -= Engine::Time::DeltaTime();
    if (timeout <= 0) ShowNetworkError();
    // One keepcard that is not found keeps _totKeepcard above 0, so the screen then stays until
    // the visitor chooses. Leaving happens here because Leave ends the routines and must not be
    // called from inside Steps.
    if (_totKeepcard == 0 && _downloadComplete) {
        Globals::UpdateCounters();
        Leave(LevelName);
    }
}

// A running routine takes precedence over _downloadComplete, so a repeated run reads as loading
// again, for example "keepcards to find 2, countdown 7.5 s, loading". A countdown below 0 prints
// as 0.0.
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
    // Reached only when storing succeeded or was not asked for, so a refused keepcard stays in the
    // count.
    --_totKeepcard;
    return true;
}

void KeepcardSync::KeepcardError() { DebugInfo("Keepcard not valid!"); }

// Each line gives the time of one step, because the mark moves on with every call; with debug off
// neither the log nor the mark changes.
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
    // Taken first, so that a run without a service client fails before it clears the failed passes
    // or uses up the retry list.
    const Engine::Ref<TavolarkServiceManager> service = TheServiceManager();
    _failedPasses.clear();
    if (NetworkErrorText) NetworkErrorText->Text = _networkErrorText;
    ConnectionScope connection(ActiveDB::Db);
    const MDDataTable keepcards = connection->GetDataTable(STORED_KEEPCARDS);
    connection.Close();
    // A retry of the failed files fetches just those, for the keepcards they belong to.
    std::set<std::string> retry(Globals::RetryFiles.begin(), Globals::RetryFiles.end());
    // The list is used once: the next run is a full one unless new names have been put there.
    Globals::RetryFiles.clear();
    // With 3 stored keepcards a full run starts at 3 and each one found takes 1 off. A retry
    // checks no keepcard, so it starts at 0 and only _downloadComplete holds the screen back.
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
        const KeepcardCheck check = co_await service->GetKeepcardInfo(customer, code);
        // The order matters: check.Found is read only when the outcome is Found, and KeepcardFound
        // is what lowers the count. A failed pass does not skip the rest of the loop, so its image
        // list is still read.
        if (check.Outcome != KeepcardCheckOutcome::Found || !KeepcardFound(*check.Found)) {
            // A pass found but refused by the database counts as not kept.
            const KeepcardCheckOutcome outcome =
                check.Outcome == KeepcardCheckOutcome::Found ? KeepcardCheckOutcome::NotKept : check.Outcome;
            _failedPasses.push_back({customer, code, outcome});
            KeepcardError();
        }
        Lap("GET KEEPCARD INFO: ");
        const std::shared_ptr<ImageListProgress> progress = NewListProgress();
        std::exception_ptr listFailure;
        try {
            co_await ReadList(TavolarkServiceManager::ReadImagesFromFotokey(code, progress), code, TotImages);
        } catch (const std::exception&) {
            listFailure = std::current_exception();
        }
        // The failure is recorded and then thrown on, which ends the run: later keepcards are not
        // checked, nothing is downloaded and _downloadComplete is not set by this run.
        if (listFailure) {
            RecordListFailure(customer, code, listFailure);
            std::rethrow_exception(listFailure);
        }
        // Done only after the whole list was read, so a failed list leaves the files assigned to
        // this keepcard as they were.
        std::vector<std::string> files;
        for (const std::string& listed : progress->Codes) files.push_back(Ledger::MediaFileName(listed));
        Ledger::AssignKeepcard(ActiveDB::Db, code, files);
        synced.emplace_back(customer, code);
        Lap(_rules.imagesTimingLine);
        timeout = _rules.countdownSeconds;
        // Gives Update a frame between two keepcards.
        co_await Engine::NextFrame();
    }

    MissingPhotoList missing = co_await FindMissingPhotos(true, _rules.galleryLine);
    // The result is not needed; the call is made to log the refused name and show the panel.
    for (const std::string& name : missing.Refused) CheckFileName(name, "the image list");
    // The missing photos cover the whole gallery, so a retry drops those it was not asked for; a
    // named file that is no longer missing is not fetched again.
    if (!retry.empty()) {
        std::erase_if(missing.Photos, [&retry](const PhotoToFetch& photo) { return !retry.contains(photo.FileName); });
    }
    std::map<std::string, std::string> failures;
    // The callback refills the countdown for failed photos too, since a failure is also a
    // completed step. It holds failures by reference, which works because the download is awaited
    // while the map is alive.
    co_await DownloadPhotos(_fileManager, TotImages, std::move(missing.Photos), [this, &failures](const DownloadOutcome& outcome) {
        if (!outcome.Landed) failures[outcome.FileName] = outcome.Failure.empty() ? "not fetched" : outcome.Failure;
        Lap("DOWNLOAD FILE: ");
        timeout = _rules.countdownSeconds;
    });
    // Waits for the last download, so that failures is complete. In a retry synced holds every
    // stored keepcard, so all their statuses are written anew.
    for (const auto& [customer, code] : synced) RecordSyncStatus(customer, code, failures);

    _downloadComplete = true;
    _isRequesting = false;
    // The visitor learns at once which passes failed and why, instead of waiting for the countdown.
    ShowFailedPasses();
}

// Counts from the files actually on disk, not from the downloads of this run. With 10 files, 1
// purged and 7 present, Listed is 9, Here 7 and Failed 2. When several missing files failed, the
// last in ledger order gives the error text.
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
        // With the error_code form an unreadable path counts as missing instead of throwing.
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
    // An earlier error is carried over only while something is missing; once all files are here
    // the saved error becomes empty.
    if (lastError.empty() && !status.FailedFiles.empty()) {
        if (const auto before = Ledger::FindSyncStatus(db, code)) lastError = before->LastError;
    }
    status.LastError = lastError;
    Ledger::SaveSyncStatus(db, status);
}

// Starts from the saved status so that its counts survive, or from an empty one for a keepcard
// without any. A failure to save is only logged, so Steps can still throw the list's own error.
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

// Retry can start a run while another is under way, which is the case oneRunAtATime covers.
// Storing the keepcards makes this the screen where a pass can end as NotKept.
LoadKeepcardAsynch::LoadKeepcardAsynch()
    : KeepcardSync(Rules{.countdownSeconds = TIMEOUT,
                         .storeFoundKeepcards = true,
                         .oneRunAtATime = true,
                         .logEveryCode = true,
                         .imagesTimingLine = "GET IMAGES FROM FOTOKEY: ",
                         .galleryLine = nullptr,
                         .failedPassesHint = [] { return Engine::Translate("Continue to see your other passes, or Retry."); }}) {}

void LoadKeepcardAsynch::DeclareOperations(Engine::OperationTable& table) {
    KeepcardSync::DeclareOperations(table);
    table.Add("Retry", &LoadKeepcardAsynch::Retry);
}

// Leaves timeout alone; only a completed step of a run refills it.
void LoadKeepcardAsynch::Retry() {
    PanelNetworkError->SetActive(false);
    StartRoutine(Run());
}

// Nothing is stored here, so KeepcardFound always succeeds. Without a Retry operation, Start is
// the one place that begins a run.
LoadGalleryAsynch::LoadGalleryAsynch()
    : KeepcardSync(Rules{.countdownSeconds = TIMEOUT,
                         .storeFoundKeepcards = false,
                         .oneRunAtATime = false,
                         .logEveryCode = false,
                         .imagesTimingLine = "GET IMAGES FROM FOTOKEY INFO: ",
                         .galleryLine = "UPDATE GALLERY",
                         .failedPassesHint = [] { return Engine::Translate("Continue to see the photos of your other passes."); }}) {}


} // namespace TavoLark
