#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Routine.h"
#include "engine/Widgets.h"
#include "services/PhotoLedger.h"
#include "storage/ReadAhead.h"
#include "views/GridController.h"

namespace TavoLark {

class FileManager;

// The gallery's own tools (layout type "PhotoTools"): export of the whole gallery into one ZIP,
// the check of the photos (with a new download of the damaged or missing ones whose keepcard is
// still valid, through the FileManager on the same object), the trash ("Recently deleted": restore,
// delete now) and the storage used.
//
// Settings, all optional: "StatusText" (a label: progress and the outcome of the last action),
// "StorageText" (a label: "Storage used: 12.3 MB"), "TrashPanel" (an object shown by OpenTrash),
// "TrashText" (a label: the selected item of the trash), "Grid" (the object carrying the gallery's
// GridController, reloaded after a restore).
// Terminal commands: `export FILE.zip`, `verify`, `trash`, `restore ID`, `delete-now ID`; export
// and verify run frames until they end, then print their outcome.
class PhotoTools : public Engine::Component {
public:
    // Exports into the album's folder (setting "PicturesFolder"), as "Tavolark-YYYYMMDD-HHMMSS.zip".
    void Export();
    void CheckPhotos();
    void OpenTrash();
    void CloseTrash();
    void NextInTrash();
    void RestoreSelected();
    void DeleteSelectedNow();

    std::string State() const override;
    // While the storage measure begun at Awake is out (and the object active, so that an Update
    // will take it): the line stays blank until an Update finds it in.
    bool Arriving() const override;

    // Measures the storage on a worker now (after the start-up purge), for the next PhotoTools to
    // wake to show unless something was written since; AwaitStorageAhead waits until it has ended.
    static void MeasureStorageAhead();
    static void AwaitStorageAhead();

    // A storage measure in bytes, made on a worker.
    using StorageMeasure = Corvane::Tabula::Data::ReadAhead<std::int64_t>;

    // The outcome of a long action, shared with the routine that does it (and the terminal command
    // waiting for it), so that either may go first.
    struct Job {
        std::atomic<std::size_t> Done{0};
        std::atomic<std::size_t> Total{0};
        std::atomic<bool> Finished{false};
        std::mutex Lock;
        std::vector<std::string> Lines; // under Lock
        std::string Shown;              // the outcome as the visitor reads it (main thread)
        bool Failed = false;            // under Lock
    };

protected:
    void Configure(Engine::ComponentSettings& settings) override;
    void DeclareOperations(Engine::OperationTable& table) override;
    // Takes the measure made ahead, else starts measuring on a worker beside the screen's first
    // frames.
    void Awake() override;
    void Start() override;
    void Update() override;

private:
    std::shared_ptr<Job> StartExport(std::filesystem::path zipFile);
    std::shared_ptr<Job> StartCheck();
    Engine::Routine ExportRun(std::shared_ptr<Job> job, std::filesystem::path zipFile);
    Engine::Routine CheckRun(std::shared_ptr<Job> job);
    // Ledger::GalleryStorage into StorageText: the measure taken or begun at Awake (waited for when
    // it is still out) when nothing was written since it began, else measured here.
    void ShowStorage();
    void ShowTrashItem();
    void Say(const std::string& text);
    static std::filesystem::path MediaFolder();

    Engine::Ref<Engine::Label> StatusText;
    Engine::Ref<Engine::Label> StorageText;
    Engine::Ref<Engine::ScreenObject> TrashPanel;
    Engine::Ref<Engine::Label> TrashText;
    Engine::Ref<Grid::GridController> Grid;
    Engine::Ref<FileManager> _fileManager;

    StorageMeasure _storageMeasure; // from Awake, for the first ShowStorage (Start when it is in,
                                    // else an Update)
    std::shared_ptr<Job> _job; // the long action under way or last ended
    std::string _jobName;
    std::string _shownJobName; // _jobName in the visitor's language
    std::string _status;
    std::vector<Ledger::TrashItem> _trash;
    std::size_t _selected = 0;
};

void RegisterPhotoTools();

} // namespace TavoLark
