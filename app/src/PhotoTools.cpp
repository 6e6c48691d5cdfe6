/*
 * Runs the gallery's upkeep: export to a ZIP, a digest check that fetches bad photos again, the
 * Recently deleted list and the storage figure. Buttons and typed commands share the same start
 * methods, and one job at a time may run. A job is a shared record that the worker and its routine
 * fill with progress, lines and a result; Update polls it each frame for the status text, while a
 * command runs frames until it ends. The storage figure is measured on a worker too, and is taken
 * over by ShowStorage once ready.
 */
#include "app/PhotoTools.h"

#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "app/PassLifetime.h"
#include "app/StartUp.h"
#include "engine/Commands.h"
#include "engine/Folders.h"
#include "engine/FrameLoop.h"
#include "engine/Log.h"
#include "engine/PhotoAlbum.h"
#include "engine/Strings.h"
#include "engine/Worker.h"
#include "helpers/DateFormat.h"
#include "services/FileManager.h"
#include "services/GalleryExport.h"
#include "services/Globals.h"
#include "services/PhotoAddress.h"
#include "services/PhotoCheck.h"
#include "storage/ActiveDB.h"
#include "storage/ConnectionScope.h"
#include "storage/DB.h"

namespace TavoLark {

namespace {

using Corvane::Helpers::DateTime;
using Corvane::Tabula::Data::ActiveDB;

// Long enough for a gallery of thousands of photos on a slow card; the command says so when over.
constexpr double COMMAND_SECONDS = 3600;

// Fails as a command error, so a typed command reports the absence as its own result.
std::shared_ptr<Corvane::Tabula::Data::DB> TheDb() {
    if (!ActiveDB::Db) throw Engine::CommandError("The database is not available");
    return ActiveDB::Db;
}

std::int64_t ParseId(const std::string& text) {
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    // The end comparison refuses trailing characters, so "7x" is not taken as item 7.
    if (error != std::errc() || end != text.data() + text.size()) {
        throw Engine::CommandError("\"" + text + "\" is not an item number");
    }
    return id;
}

// Whether the keepcard's expiry (stored) is today or later.
bool KeepcardStillValid(const std::string& code) {
    // Without a code or a database the card counts as not valid, and the check then leaves its
    // photos alone.
    if (code.empty() || !ActiveDB::Db) return false;
    Corvane::Tabula::Data::ConnectionScope connection(ActiveDB::Db);
    const auto row = ActiveDB::Db->GetDataRow("SELECT expiration FROM Keepcard WHERE code=" +
                                              ActiveDB::Db->DBFormat().TextToDb(code));
    connection.Close();
    if (row == nullptr) return false;
    // Passing the current time is fine, as DaysToExpiry looks only at the date.
    const std::optional<int> days = DaysToExpiry(row->Item("expiration").ToText(), DateTime::Now());
    return days && *days >= 0;
}

// Takes the lock itself, so code that already holds it pushes into Lines directly.
void Add(PhotoTools::Job& job, std::string line) {
    std::lock_guard lock(job.Lock);
    job.Lines.push_back(std::move(line));
}

// Runs frames until the job ends, then prints its lines; a failed job is the command's error.
void AwaitJob(const std::shared_ptr<PhotoTools::Job>& job, std::ostream& out) {
    // The command holds its own pointer to the job, since Update lets go of _job as soon as the
    // job has finished, possibly within these very frames.
    if (!Engine::FrameLoop::Current().RunUntil([job] { return job->Finished.load(); }, COMMAND_SECONDS)) {
        throw Engine::CommandError("still running after " + std::to_string(static_cast<int>(COMMAND_SECONDS)) + " s");
    }
    std::lock_guard lock(job->Lock);
    // A failing job adds its reason at the end, so the last line is the one to report.
    if (job->Failed) throw Engine::CommandError(job->Lines.empty() ? "failed" : job->Lines.back());
    for (const std::string& line : job->Lines) out << line << "\n";
}

// Ledger::GalleryStorage on a worker, after the start-up purge (which changes what is stored).
PhotoTools::StorageMeasure BeginMeasure(const std::shared_ptr<Corvane::Tabula::Data::DB>& db) {
    // The folder is copied into the task here, so the worker does not read Globals while the rest
    // of the program runs.
    return {db, [media = std::filesystem::path(Globals::PersistentDataPath)](const std::shared_ptr<Corvane::Tabula::Data::DB>& twin) {
                return Ledger::GalleryStorage(twin, media);
            },
            TrashPurged()};
}

// The measure begun by MeasureStorageAhead, for the next PhotoTools to wake.
PhotoTools::StorageMeasure storageAhead;

} // namespace

std::filesystem::path PhotoTools::MediaFolder() { return std::filesystem::path(Globals::PersistentDataPath); }

// Every part is optional; the methods below test each pointer before using it.
void PhotoTools::Configure(Engine::ComponentSettings& settings) {
    StatusText = settings.ComponentOn<Engine::Label>("StatusText");
    StorageText = settings.ComponentOn<Engine::Label>("StorageText");
    TrashPanel = settings.Object("TrashPanel");
    TrashText = settings.ComponentOn<Engine::Label>("TrashText");
    Grid = settings.ComponentOn<Grid::GridController>("Grid");
}

void PhotoTools::DeclareOperations(Engine::OperationTable& table) {
    table.Add("Export", &PhotoTools::Export);
    table.Add("CheckPhotos", &PhotoTools::CheckPhotos);
    table.Add("OpenTrash", &PhotoTools::OpenTrash);
    table.Add("CloseTrash", &PhotoTools::CloseTrash);
    table.Add("NextInTrash", &PhotoTools::NextInTrash);
    table.Add("RestoreSelected", &PhotoTools::RestoreSelected);
    table.Add("DeleteSelectedNow", &PhotoTools::DeleteSelectedNow);
}

// Takes over a measure begun ahead if it belongs to the present database and is either still
// running or finished and still current. The exchange empties the shared slot whether or not the
// measure is used, so it serves one component at most.
void PhotoTools::Awake() {
    if (!StorageText || !ActiveDB::Db) return;
    // The measure made ahead, unless it is known to be out of date already.
    if (StorageMeasure ahead = std::exchange(storageAhead, {}); ahead.Of(ActiveDB::Db) && (!ahead.Ready() || ahead.IfCurrent())) {
        _storageMeasure = std::move(ahead);
        return;
    }
    _storageMeasure = BeginMeasure(ActiveDB::Db);
}

void PhotoTools::MeasureStorageAhead() {
    // Dropped before the database test, so a measure from an earlier database does not linger when
    // there is none now.
    storageAhead = {};
    if (ActiveDB::Db) storageAhead = BeginMeasure(ActiveDB::Db);
}

void PhotoTools::AwaitStorageAhead() { storageAhead.Wait(); }

void PhotoTools::Start() {
    _fileManager = GetComponent<FileManager>();
    // While a measure is still running, the label waits for Update to fill it; measuring here as
    // well would do the same work on this thread.
    if (!_storageMeasure.Valid() || _storageMeasure.Ready()) ShowStorage();
    AddCommand("export", "export FILE.zip", "exports the gallery into one ZIP with a manifest", [this](const Engine::CommandLine& command, std::ostream& out) {
        if (command.Arguments.size() != 1) throw Engine::CommandError("usage: export FILE.zip");
        // If another job is under way, StartExport throws a command error, and that becomes the
        // answer to the command.
        AwaitJob(StartExport(command.Arguments[0]), out);
    });
    AddCommand("verify", "verify", "checks every photo against its recorded digest", [this](const Engine::CommandLine&, std::ostream& out) { AwaitJob(StartCheck(), out); });
    AddCommand("trash", "trash", "lists Recently deleted", [](const Engine::CommandLine&, std::ostream& out) {
        const auto items = Ledger::Trash(TheDb(), MediaFolder());
        out << items.size() << (items.size() == 1 ? " item" : " items") << " in Recently deleted\n";
        for (const Ledger::TrashItem& item : items) {
            out << "  " << item.Id << " " << item.Code << " deleted " << (item.TrashedAt.empty() ? "earlier" : item.TrashedAt)
                << "\n";
        }
    });
    AddCommand("restore", "restore ID", "puts an item of Recently deleted back", [this](const Engine::CommandLine& command, std::ostream& out) {
        if (command.Arguments.size() != 1) throw Engine::CommandError("usage: restore ID");
        // A false result means no such item could be put back, and is reported as an error before
        // any counter or view is refreshed.
        if (!Ledger::Restore(TheDb(), ParseId(command.Arguments[0]), MediaFolder())) {
            throw Engine::CommandError("item " + command.Arguments[0] + " is not in Recently deleted");
        }
        // The counters and the grid are refreshed only after the ledger has changed, so that they
        // show the restored item.
        Globals::UpdateCounters();
        if (Grid) Grid->ReloadData();
        out << "Restored item " << command.Arguments[0] << "\n";
        ShowStorage();
    });
    AddCommand("delete-now", "delete-now ID", "deletes an item of Recently deleted for good", [this](const Engine::CommandLine& command, std::ostream& out) {
        if (command.Arguments.size() != 1) throw Engine::CommandError("usage: delete-now ID");
        if (!Ledger::DeleteNow(TheDb(), ParseId(command.Arguments[0]), MediaFolder())) {
            throw Engine::CommandError("item " + command.Arguments[0] + " is not in Recently deleted");
        }
        out << "Deleted item " << command.Arguments[0] << " for good\n";
        ShowStorage();
    });
}

void PhotoTools::Update() {
    // ShowStorage takes the measure out of its member, so this happens once per measure.
    if (_storageMeasure.Ready()) ShowStorage();
    if (!_job) return;
    if (!_job->Finished) {
        // Total is copied once because the worker may change it between the zero test and the
        // division. With 3 of 8 done the text shows 37%; a total not yet known shows 0%.
        const std::size_t total = _job->Total;
        Say(Engine::Translate("{0}: {1}%", {_shownJobName, std::to_string(total == 0 ? 0 : 100 * _job->Done / total)}));
        return;
    }
    std::lock_guard lock(_job->Lock);
    Say(!_job->Shown.empty() ? _job->Shown : Engine::Translate("{0}: done", {_shownJobName}));
    _job.reset();
    ShowStorage();
}

std::string PhotoTools::State() const { return _status; }

// Holds as long as a measure has been begun and not yet taken by ShowStorage, but only for an
// object that is active on the screen.
bool PhotoTools::Arriving() const { return _storageMeasure.Valid() && Object().ActiveInHierarchy(); }

// The text is remembered even without a label, since State returns it.
void PhotoTools::Say(const std::string& text) {
    _status = text;
    if (StatusText) StatusText->Text = text;
}

// Uses the prepared measure when there is one and it is still current, and otherwise measures at
// once on the calling thread. An exception is logged and leaves the label's old text.
void PhotoTools::ShowStorage() {
    if (!StorageText || !ActiveDB::Db) return;
    try {
        std::optional<std::int64_t> used;
        // Emptying the member first means a stale measure is not tried again.
        if (_storageMeasure.Valid()) used = std::exchange(_storageMeasure, {}).IfCurrent();
        if (!used) used = Ledger::GalleryStorage(ActiveDB::Db, MediaFolder());
        StorageText->Text = Engine::Translate("Storage used: {0}", {Ledger::FormatBytes(*used)});
    } catch (const std::exception& error) {
        Engine::Log::Error(std::string("Cannot measure the storage used: ") + error.what());
    }
}

// ---- export ----

void PhotoTools::Export() {
    // This private folder is the fallback; an album that is itself a folder receives the ZIP
    // instead.
    std::filesystem::path folder = Engine::Folders::Private() / "Pictures";
    if (auto* album = dynamic_cast<Engine::FolderPhotoAlbum*>(&Engine::PhotoAlbum::Current())) folder = album->Folder();
    // With an error code, a folder that cannot be created does not throw at this point.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // The invariant culture keeps the stamp free of the device's calendar and digits, as in
    // 20250309-140507.
    const std::string stamp = Corvane::Helpers::DateFormat::Format(DateTime::Now(), "yyyyMMdd-HHmmss",
                                                                   Corvane::Helpers::Culture::Invariant());
    StartExport(folder / ("Tavolark-" + stamp + ".zip"));
}

std::shared_ptr<PhotoTools::Job> PhotoTools::StartExport(std::filesystem::path zipFile) {
    if (_job) throw Engine::CommandError(_jobName + " is under way");
    _job = std::make_shared<Job>();
    // The first name appears in command errors and stays in English; the second is the translated
    // one shown on the screen.
    _jobName = "Exporting";
    _shownJobName = Engine::Translate("Exporting");
    StartRoutine(ExportRun(_job, std::move(zipFile)));
    return _job;
}

// Parameters are taken by value because the routine outlives the call that starts it; references
// would be left pointing at objects already gone.
Engine::Routine PhotoTools::ExportRun(std::shared_ptr<Job> job, std::filesystem::path zipFile) {
    std::vector<ExportItem> items;
    try {
        // The list is read before the worker starts, so the worker handles only files and its own
        // copies, not this database connection.
        items = ExportItems(TheDb());
    } catch (const std::exception& error) {
        Add(*job, std::string("Export failed: ") + error.what());
        job->Shown = Engine::Translate("Export failed: {0}", {error.what()});
        job->Failed = true;
        job->Finished = true;
        co_return;
    }
    // The result, or the reason of the failure (the job's lines say it in the log's words).
    struct Outcome {
        ExportResult Result;
        std::string Failure;
    };
    // zipFile is copied, not moved, into the task, because the messages after the wait still need
    // it.
    std::function<Outcome()> work = [job, items = std::move(items), zipFile, media = MediaFolder()] {
        Outcome outcome;
        try {
            const ExportResult result = ExportGallery(items, media, zipFile, [&job](std::size_t done, std::size_t total) {
                job->Total = total;
                job->Done = done;
            });
            std::string line = "Exported " + std::to_string(result.Exported) +
                               (result.Exported == 1 ? " item to " : " items to ") + zipFile.string();
            if (!result.Missing.empty()) line += " (" + std::to_string(result.Missing.size()) + " missing)";
            Add(*job, line);
            for (const std::string& missing : result.Missing) Add(*job, missing + ": could not be read, listed as missing");
            outcome.Result = result;
        } catch (const std::exception& error) {
            // Line and flag change under one lock, so a reader holding it does not see one without
            // the other. Catching here also means the routine receives an Outcome, whose Failure
            // carries the bare reason for the translated text.
            std::lock_guard lock(job->Lock);
            job->Lines.push_back(std::string("Export failed: ") + error.what());
            job->Failed = true;
            outcome.Failure = error.what();
        }
        return outcome;
    };
    const Outcome outcome = co_await Engine::RunOnWorker(std::move(work));
    {
        std::lock_guard lock(job->Lock);
        // The first line is the summary, or the failure if there was no export.
        if (!job->Lines.empty()) Engine::Log::Info(job->Lines.front());
        const auto exported = static_cast<long long>(outcome.Result.Exported);
        const std::string file = zipFile.string();
        // A failure is chosen before the missing files are looked at, since a failed Outcome has
        // an empty Result that would otherwise read as a complete export of 0 items.
        job->Shown = job->Failed                        ? Engine::Translate("Export failed: {0}", {outcome.Failure})
                     : outcome.Result.Missing.empty() ? Engine::TranslateCount("Exported {0} items to {1}", exported, {file})
                                                      : Engine::TranslateCount("Exported {0} items to {1} ({2} missing)", exported,
                                                                               {file, std::to_string(outcome.Result.Missing.size())});
    }
    // Set last, since Update and waiting commands read the result as soon as they see it.
    job->Finished = true;
}

// ---- check ----

void PhotoTools::CheckPhotos() {
    // A press during any running job is ignored, whereas the command gets an error from
    // StartCheck.
    if (!_job) StartCheck();
}

std::shared_ptr<PhotoTools::Job> PhotoTools::StartCheck() {
    if (_job) throw Engine::CommandError(_jobName + " is under way");
    _job = std::make_shared<Job>();
    _jobName = "Checking";
    _shownJobName = Engine::Translate("Checking");
    StartRoutine(CheckRun(_job));
    return _job;
}

Engine::Routine PhotoTools::CheckRun(std::shared_ptr<Job> job) {
    // The check gets a twin of the database made before the worker starts. A null twin throws
    // inside the task, so that it is reported by the same handler as other failures.
    std::shared_ptr<Corvane::Tabula::Data::DB> twin = ActiveDB::Db ? ActiveDB::Db->Twin() : nullptr;
    std::function<PhotoCheckReport()> work = [db = std::move(twin), media = MediaFolder()] {
        if (!db) throw std::runtime_error("The database is not available");
        // The namespace must be spelled out: inside the class the bare name would find the member
        // CheckPhotos, which takes no arguments.
        return TavoLark::CheckPhotos(db, media);
    };
    PhotoCheckReport report;
    try {
        report = co_await Engine::RunOnWorker(std::move(work));
    } catch (const std::exception& error) {
        Add(*job, std::string("Check failed: ") + error.what());
        job->Shown = Engine::Translate("Check failed: {0}", {error.what()});
        job->Failed = true;
    }
    if (job->Failed) {
        job->Finished = true;
        co_return;
    }
    for (const std::string& line : DescribeReport(report)) Add(*job, line);
    // This text gives the result of the check alone. How the repairs went is told only in the
    // job's lines, which a command prints.
    job->Shown = report.Repairs.empty()
                     ? Engine::TranslateCount("Checked {0} photos: all good", static_cast<long long>(report.Checked))
                     : Engine::TranslateCount("Checked {0} photos: {1} to repair", static_cast<long long>(report.Checked),
                                              {std::to_string(report.Repairs.size())});

    // Damaged and missing photos of a keepcard still valid come again through the downloader, so
    // the file under its name is always whole; the damaged copy goes first (it is ours).
    std::vector<FileToFetch> files;
    // Every repair ends up as fetched or left. With 5 repairs, 2 of an expired card, 1 with a
    // refused address and 1 of 2 downloads landing, the closing line says 1 fetched again and 4
    // left.
    std::size_t left = 0;
    for (const PhotoToRepair& repair : report.Repairs) {
        if (!_fileManager || !KeepcardStillValid(repair.Keepcard)) {
            ++left;
            continue;
        }
        // The address is settled before anything is removed, so a refused photo keeps the copy it
        // has.
        try {
            files.push_back({ListedImageAddress(repair.ImagePath), repair.FileName});
        } catch (const std::invalid_argument& refused) {
            ++left;
            Add(*job, repair.FileName + ": its image path was refused (" + refused.what() + ")");
            continue;
        }
        std::error_code error;
        // Removing a file that is not there is no error, which covers missing photos. The "tn_"
        // companion goes as well, so that it does not remain from the damaged copy.
        std::filesystem::remove(MediaFolder() / repair.FileName, error);
        std::filesystem::remove(MediaFolder() / ("tn_" + repair.FileName), error);
    }
    std::size_t fetched = 0;
    if (!files.empty()) {
        const std::shared_ptr<const DownloadRun> run = _fileManager->StartDownloads(std::move(files));
        // The percentage covers the downloads only; the check before them reports no progress to
        // the job.
        job->Total = run->Count();
        while (!run->Over()) {
            job->Done = run->Finished();
            // Gives the frame back, so the screen keeps running while the downloads go on.
            co_await Engine::NextFrame();
        }
        for (const DownloadOutcome& outcome : run->Outcomes()) {
            if (outcome.Landed) {
                ++fetched;
                Add(*job, outcome.FileName + ": fetched again");
            } else {
                ++left;
                Add(*job, outcome.FileName + ": could not be fetched again (" + outcome.Failure + ")");
            }
        }
    }
    if (!report.Repairs.empty()) {
        Add(*job, std::to_string(fetched) + " fetched again, " + std::to_string(left) + " left as they are");
    }
    job->Finished = true;
}

// ---- the trash ----

void PhotoTools::OpenTrash() {
    _trash = ActiveDB::Db ? Ledger::Trash(ActiveDB::Db, MediaFolder()) : std::vector<Ledger::TrashItem>{};
    _selected = 0;
    if (TrashPanel) TrashPanel->SetActive(true);
    ShowTrashItem();
}

void PhotoTools::CloseTrash() {
    if (TrashPanel) TrashPanel->SetActive(false);
}

void PhotoTools::NextInTrash() {
    // Wraps round: with 3 items, index 2 is followed by 0. The empty test also keeps the remainder
    // from dividing by zero.
    if (!_trash.empty()) _selected = (_selected + 1) % _trash.size();
    ShowTrashItem();
}

void PhotoTools::ShowTrashItem() {
    std::string text = Engine::Translate("Recently deleted is empty");
    if (!_trash.empty()) {
        const Ledger::TrashItem& item = _trash[_selected];
        // The date is cut to its first 16 characters, and a shorter one stays whole. The position
        // is shown from 1, so index 0 of 3 items reads "1 of 3".
        text = Engine::Translate("{0}, deleted {1} ({2} of {3})",
                                 {item.Code, item.TrashedAt.empty() ? Engine::Translate("earlier") : item.TrashedAt.substr(0, 16),
                                  std::to_string(_selected + 1), std::to_string(_trash.size())});
    }
    if (TrashText) TrashText->Text = text;
}

void PhotoTools::RestoreSelected() {
    if (_trash.empty()) return;
    const Ledger::TrashItem item = _trash[_selected];
    Say(Ledger::Restore(ActiveDB::Db, item.Id, MediaFolder()) ? Engine::Translate("{0} restored", {item.Code})
                                                                : Engine::Translate("{0} cannot be restored", {item.Code}));
    Globals::UpdateCounters();
    if (Grid) Grid->ReloadData();
    OpenTrash();
}

void PhotoTools::DeleteSelectedNow() {
    if (_trash.empty()) return;
    const Ledger::TrashItem item = _trash[_selected];
    // An exception becomes the status text, and the list and storage figure are read again in
    // either case, so the panel shows what is really left.
    try {
        Ledger::DeleteNow(ActiveDB::Db, item.Id, MediaFolder());
        Say(Engine::Translate("{0} deleted for good", {item.Code}));
    } catch (const std::exception& error) {
        Say(Engine::Translate("Cannot delete {0}: {1}", {item.Code, error.what()}));
    }
    OpenTrash();
    ShowStorage();
}

void RegisterPhotoTools() { Engine::ComponentRegistry::Add<PhotoTools>("PhotoTools"); }

} // namespace TavoLark
