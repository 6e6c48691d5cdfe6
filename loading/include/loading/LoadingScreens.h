#pragma once

#include <cstddef>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Routine.h"
#include "engine/Widgets.h"
#include "helpers/DateTime.h"
#include "services/TavolarkServiceManager.h"

class Gallery;
class Keepcard;

namespace TavoLark {

class FileManager;

// What the loading screens share: the screen opened when loading is over (LevelName), the
// network-error panel, and the way out. Leaving ends the screen's run and aborts a download under
// way, so no partial file stays behind and the next visit fetches the file again.
//
// Designer settings of every loading screen: "LevelName" (text) and "PanelNetworkError" (object).
// Each screen finds the FileManager on its own object (Start throws std::logic_error without one).
class LoadingScreen : public Engine::Component {
public:
    std::string LevelName;
    Engine::Ref<Engine::ScreenObject> PanelNetworkError;

    // Aborts the download under way, then opens "Home".
    void Back();

protected:
    void Configure(Engine::ComponentSettings& settings) override;
    void DeclareOperations(Engine::OperationTable& table) override;
    void Start() override;

    // Ends the run (its routines) and the download under way, then asks for the screen. Not from
    // inside the screen's own routine.
    void Leave(const std::string& screen);
    void ShowNetworkError();
    // The file name is a bare name the downloader accepts; otherwise logs the refusal at error level,
    // naming where the name came from, shows the network-error panel and returns false.
    bool CheckFileName(const std::string& name, const std::string& origin);
    // A fresh progress for the image list about to be read; the list's call is cancelled when the
    // screen goes.
    std::shared_ptr<ImageListProgress> NewListProgress();
    // Once a frame while a list is read: its progress into the label ("Reading the list: 40,000
    // of 100,000"), and true when images were taken since the last call (a step of the run).
    bool ShowListProgress(Engine::ScreenObject* label);
    // The list's progress ends (its call cancelled if still waiting) and the label is emptied.
    void EndListProgress(Engine::ScreenObject* label = nullptr);
    // After the list of `code` was read: when images of it were not stored, says so at error level
    // and counts the list as incomplete (IncompleteLists, shown in the screen's state); then
    // EndListProgress.
    void EndImageList(const std::string& code);
    int IncompleteLists() const { return _incompleteLists; }
    // ", N incomplete image lists" when there is one, else "".
    std::string IncompleteListsState() const;
    // Reads the list of `code` with its progress shown in `label`, then EndImageList; the label is
    // emptied when it ends, also by an error (which goes on to the caller).
    Engine::Task<std::size_t> ReadList(Engine::Task<std::size_t> list, std::string code,
                                       Engine::Ref<Engine::ScreenObject> label);
    void OnDestroy() override;
    // The registered photo service client, taken afresh by each run; throws std::logic_error when
    // there is none.
    TavolarkServiceManager& TheServiceManager() const;

    Engine::Ref<FileManager> _fileManager;

private:
    std::shared_ptr<ImageListProgress> _listProgress;
    std::size_t _listRead = 0;
    int _incompleteLists = 0;
};

// The keepcard and gallery loading screens: every stored keepcard is checked again with the
// keepcard service and its image list fetched into the Gallery table, then every photo of the table
// whose file is missing is downloaded, one after the other. The screen moves on by itself when
// every keepcard of the run was found and a run has ended; a countdown shows the network-error
// panel when no step has completed for TIMEOUT seconds.
//
// When a run ends with passes whose check failed, the panel shows at once, naming each such pass
// and why (not known, no connection, server error); Continue goes on to LevelName with the others.
//
// Designer settings: those of LoadingScreen, "TotImages" (a label: the photos still to fetch) and
// "NetworkErrorText" (the panel's label; optional). The screen needs a TavolarkServiceManager (a
// run fails without one); each keepcard check is awaited and its outcome counted.
class KeepcardSync : public LoadingScreen {
public:
    Engine::Ref<Engine::ScreenObject> TotImages;
    Engine::Ref<Engine::Label> NetworkErrorText;

    // Hides the panel and opens LevelName at once (the download under way is aborted).
    void Continue();

    // What `show` prints: keepcards still to find, the countdown and whether a run is under way.
    std::string State() const override;

    int TotKeepcard() const { return _totKeepcard; }
    double Countdown() const { return timeout; }
    bool DownloadComplete() const { return _downloadComplete; }

protected:
    // The differences of the two screens.
    struct Rules {
        int countdownSeconds;
        bool storeFoundKeepcards; // the found keepcard's expiry and credits are stored
        bool oneRunAtATime;       // a run started during a run ends at once
        bool logEveryCode;        // "Loop LoadKeepcardData - Code: " + code, always written
        const char* imagesTimingLine;
        const char* galleryLine; // logged (debug) before the download list of a gallery with rows
        std::string (*failedPassesHint)(); // what the visitor can do, below the passes that failed
    };
    explicit KeepcardSync(Rules rules) : _rules(rules) {}

    void Configure(Engine::ComponentSettings& settings) override;
    void DeclareOperations(Engine::OperationTable& table) override;
    void Start() override;
    void Update() override;

    // One loading run.
    Engine::Routine Run();

    // Stores a found keepcard (by the rules) and counts it found; false when the database refused
    // it (logged): the keepcard then counts as not found.
    bool KeepcardFound(const Keepcard& keepcard);
    void KeepcardError();

    int _totKeepcard = 0;
    double timeout = 0;
    bool _downloadComplete = false;
    bool _isRequesting = false;

private:
    struct FailedPass {
        std::string customer;
        std::string code;
        KeepcardCheckOutcome outcome;
    };

    Engine::Routine Steps();
    // The keepcard's sync status (services/PhotoLedger.h) after a run: its listed files, those here,
    // those still missing, and the last of `failures` (file name -> why) as its last error.
    void RecordSyncStatus(const std::string& customer, const std::string& code,
                          const std::map<std::string, std::string>& failures);
    // The image list's failure as the keepcard's last error; its other figures stay.
    void RecordListFailure(const std::string& customer, const std::string& code, std::exception_ptr failure);
    // The debug timing line: the time since the mark, then a new mark.
    void Lap(const std::string& label);
    // The panel naming the passes of the run whose check failed, when there are any.
    void ShowFailedPasses();

    Rules _rules;
    std::vector<FailedPass> _failedPasses;
    std::string _networkErrorText;
    Corvane::Helpers::TimeSpan startUpdate;
};

// "LoadKeepcard": stores each keepcard's new expiry and credits; a 10 s countdown; the panel's
// buttons Retry, Continue and Back. A run that fails (the image list, the database) leaves the screen able
// to run again.
class LoadKeepcardAsynch : public KeepcardSync {
public:
    static constexpr int TIMEOUT = 10;
    LoadKeepcardAsynch();

    // Hides the panel and starts a new run (one that ends at once while a run is under way); the
    // countdown goes on.
    void Retry();

protected:
    void DeclareOperations(Engine::OperationTable& table) override;
};

// "LoadGallery": counts the found keepcards without storing them; a 5 s countdown; the panel's
// buttons Continue and Back.
class LoadGalleryAsynch : public KeepcardSync {
public:
    static constexpr int TIMEOUT = 5;
    LoadGalleryAsynch();
};

// "LoadPhotowall": the photowall's image list (the code: the first 12 characters of the QR
// parameter, or all of a shorter one) into the Gallery table, then every missing photo. When a run
// has ended it shows the wall's photos on "PanelPhotowall" (its label "PhotowallList": how many, and
// each one's code, ride and park) until the visitor goes on with GoToAR; without that panel it
// moves on at once. A 5 s countdown shows the network-error panel (Retry, Back) while a run is
// under way; GoToAR opens LevelName at once. A run that fails leaves the screen able to run again.
//
// Designer settings: those of LoadingScreen, "TotImages", and "PanelPhotowall" and "PhotowallList"
// (optional). Needs a TavolarkServiceManager (a run fails without one).
class LoadPhotowallAsynch : public LoadingScreen {
public:
    static constexpr int TIMEOUT = 5;
    static constexpr int CODE_LENGTH = 12;
    // Photos named on the list; the others are counted.
    static constexpr std::size_t LISTED_PHOTOS = 8;

    Engine::Ref<Engine::ScreenObject> TotImages;
    Engine::Ref<Engine::ScreenObject> PanelPhotowall;
    Engine::Ref<Engine::Label> PhotowallList;

    // What PhotowallList says of the wall's photos (codes as stored).
    static std::string WallPhotosText(const std::vector<std::string>& codes);

    void Retry();
    void GoToAR();

    std::string State() const override;
    double Countdown() const { return timeout; }

protected:
    void Configure(Engine::ComponentSettings& settings) override;
    void DeclareOperations(Engine::OperationTable& table) override;
    void Start() override;
    void Update() override;

private:
    Engine::Routine LoadAsyncData();
    Engine::Routine Steps();

    double timeout = 0;
    bool _downloadComplete = false;
    bool _isRequesting = false;
    std::vector<std::string> _wallCodes;
};

// "LoadFoto": the photo folder named by the QR parameter: its "config.ini", the frame video and
// the photo; the photo is recorded in the gallery and remembered for the AR view (Globals and the
// preferences "FrameName", "ParkName", "FotoName", "FotoCode"), then PanelOK offers GoToAR. A
// failed download, or a file name from the configuration that is not a bare name, shows the
// network-error panel (Retry, Back).
//
// Designer settings: those of LoadingScreen and "PanelOK" (object).
class LoadFotoAsynch : public LoadingScreen {
public:
    static constexpr const char* CONFIG_FILE = "config.ini";

    Engine::Ref<Engine::ScreenObject> PanelOK;

    void Retry();
    void GoToAR();

protected:
    void Configure(Engine::ComponentSettings& settings) override;
    void DeclareOperations(Engine::OperationTable& table) override;
    void Start() override;

private:
    Engine::Routine LoadAsyncData();
};

// "LoadVideo": the video folder named by the QR parameters (video host number, three folder
// names): its "info.ini", then the trailer, or the full video when there is none; the file is
// recorded in the gallery, the names left in Globals and the preferences "VideoName" and
// "TrailerName", and LevelName opens. A failed download, or a name from the information file that
// is not a bare name, shows the network-error panel (Retry, Back).
class LoadVideoAsynch : public LoadingScreen {
public:
    static constexpr const char* INFO_FILE = "info.ini";

    void Retry();

protected:
    void DeclareOperations(Engine::OperationTable& table) override;
    void Start() override;

private:
    Engine::Routine LoadAsyncData();
};

// Registers the loading screens' components, and the downloader and the photo service client they
// carry, under their own names.
void RegisterLoadingComponents();

} // namespace TavoLark
