/*
 * Checks how the photos of a keepcard are looked after once they have been downloaded: sync
 * status, digests, trash, export, integrity check, storage figures and expiry warnings. The tests
 * sync the sample customer rossi and then change the files, the rows or the dates. Three things
 * have to agree afterwards: the Gallery rows, the ledger's PhotoFile and SyncStatus tables, and
 * the media folder. Faults and Globals::RetryFiles must be set before the loading screen opens,
 * since they shape the run that follows.
 */
#include "LoadingFixture.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/KeepcardController.h"
#include "app/PassLifetime.h"
#include "app/PhotoTools.h"
#include "helpers/Culture.h"
#include "helpers/DateFormat.h"
#include "helpers/DateTime.h"
#include "loading/LoadingScreens.h"
#include "services/GalleryExport.h"
#include "services/Globals.h"
#include "services/PhotoCheck.h"
#include "services/PhotoLedger.h"
#include "storage/ActiveDB.h"
#include "support/Command.h"
#include "support/FileFaults.h"
#include "support/Files.h"
#include "views/GalleryController.h"

namespace LoadingTest {
namespace {

namespace fs = std::filesystem;
using Corvane::Helpers::DateTime;
using Corvane::Tabula::Data::ActiveDB;
using TavoLark::Globals;
namespace Ledger = TavoLark::Ledger;

const std::vector<std::string> ROSSI = {"K7D2X9A001.jpg", "K7D2X9A002.jpg", "K7D2X9A003.jpg", "K7D2X9A004.jpg"};
// Ends with a slash, so it serves both as the prefix RequestsTo matches and as the start of one
// photo's full path.
const std::string PHOTOS = "/photowall/keepcards/k7d2x9/";

// Works with one keepcard throughout, k7d2x9 of customer rossi, whose four photos are named in
// ROSSI.
class GalleryKeeping : public LoadingFixture {
protected:
    // A keepcard run for rossi: its four photos land (unless faults say otherwise).
    void SyncRossi() {
        // The keepcard is stored the first time only, so a second call syncs the same row again
        // instead of adding a duplicate.
        if (Rows("SELECT ID FROM Keepcard").empty()) StoreKeepcard("rossi", "k7d2x9");
        Open("LoadKeepcard");
        ASSERT_TRUE(StepUntilSettled());
        // One more frame after the run settles, because the last photo's digest is recorded in a
        // frame after its download lands.
        loop->Step();
    }
    // Both at() calls throw when the code has no row, so a wrong code fails the test here instead
    // of yielding a made-up ID.
    std::int64_t IdOf(const std::string& code) { return std::stoll(Rows("SELECT ID FROM Gallery WHERE Code='" + code + "'").at(0).at(0)); }
    Ledger::SyncReport Status() {
        auto status = Ledger::FindSyncStatus(ActiveDB::Db, "k7d2x9");
        // An EXPECT with a fallback, since GoogleTest's ASSERT macros work only in functions that
        // return void. A missing status is reported and the caller goes on with an empty report.
        EXPECT_TRUE(status.has_value());
        return status.value_or(Ledger::SyncReport{});
    }
};

// ---- sync status ----

TEST_F(GalleryKeeping, SyncStatusCountsListedHereAndFailedKeepsTheLastErrorAndRetriesJustTheFailed) {
    // Two kinds of failure, each for one request: a plain 404, and a transfer cut off in the
    // middle. A later request for either photo succeeds unless a new fault is added.
    SampleService::Server().AddFault({PHOTOS + "K7D2X9A002.jpg", {PhotoService::FaultKind::NotFound, {}}, 1});
    SampleService::Server().AddFault({PHOTOS + "K7D2X9A003.jpg", {PhotoService::FaultKind::DropMidBody, {}}, 1});
    SyncRossi();
    Ledger::SyncReport status = Status();
    EXPECT_FALSE(status.LastSync.empty());
    EXPECT_EQ(status.Customer, "rossi");
    EXPECT_EQ(status.Listed, 4);
    EXPECT_EQ(status.Here, 2);
    EXPECT_EQ(status.Failed, 2);
    EXPECT_EQ(status.FailedFiles, (std::vector<std::string>{"K7D2X9A002.jpg", "K7D2X9A003.jpg"}));
    // The later of the two failures is the one kept. Just the file name is compared, because the
    // text after it describes the broken transfer.
    EXPECT_TRUE(status.LastError.starts_with("K7D2X9A003.jpg: ")) << status.LastError;
    EXPECT_NE(Ledger::Describe(status).find("4 listed, 2 here, 2 failed (K7D2X9A003.jpg: "), std::string::npos);

    // A 404 alone says so.
    SampleService::Server().AddFault({PHOTOS + "K7D2X9A003.jpg", {PhotoService::FaultKind::NotFound, {}}, 1});
    // A filled list limits the next run to these files.
    Globals::RetryFiles = {"K7D2X9A003.jpg"};
    Open("LoadKeepcard");
    ASSERT_TRUE(StepUntilSettled());
    EXPECT_EQ(Status().LastError, "K7D2X9A003.jpg: HTTP 404");

    status = Status();
    // K7D2X9A002 was not part of that run and still counts as failed: a partial retry updates the
    // files it tried and keeps the rest of the status.
    EXPECT_EQ(status.FailedFiles, (std::vector<std::string>{"K7D2X9A002.jpg", "K7D2X9A003.jpg"}));

    // The retry fetches just the failed ones: no keepcard check, no list, two photos.
    SampleService::Server().ClearRequests();
    Globals::RetryFiles = status.FailedFiles;
    Open("LoadKeepcard");
    ASSERT_TRUE(StepUntilSettled());
    EXPECT_TRUE(RequestsTo("/rest/").empty());
    EXPECT_TRUE(RequestsTo("/MainService.asmx").empty());
    EXPECT_EQ(RequestsTo(PHOTOS), (std::vector<std::string>{PHOTOS + "K7D2X9A002.jpg", PHOTOS + "K7D2X9A003.jpg"}));
    // The run empties the list. If it stayed filled, the next opening would again fetch single
    // files instead of doing the whole sync that the steps below need.
    EXPECT_TRUE(Globals::RetryFiles.empty());
    status = Status();
    // The two retried photos join the two already here, though this run asked for no list.
    EXPECT_EQ(status.Here, 4);
    EXPECT_EQ(status.Failed, 0);
    EXPECT_EQ(status.LastError, "");

    // The image list failing is the last error; the figures stay those of the last whole sync.
    SampleService::Server().AddFault({"/MainService.asmx", {PhotoService::FaultKind::ServerError, {}}, 1});
    // With the list refused, the run learns nothing about the photos. Writing zeros for Listed and
    // Here would make four present photos look lost.
    Open("LoadKeepcard");
    ASSERT_TRUE(StepUntilSettled());
    status = Status();
    EXPECT_TRUE(status.LastError.starts_with("image list: ")) << status.LastError;
    EXPECT_EQ(status.Listed, 4);
    EXPECT_EQ(status.Here, 4);

    // So is a SOAP fault: the service refuses a call in another namespace.
    const std::string ns = Globals::MainServiceNamespace;
    Globals::MainServiceNamespace = "http://elsewhere.example/MainService/";
    Open("LoadKeepcard");
    ASSERT_TRUE(StepUntilSettled());
    // Put back at once, because the namespace is a global that later calls to the service use too.
    Globals::MainServiceNamespace = ns;
    status = Status();
    EXPECT_TRUE(status.LastError.starts_with("image list: ")) << status.LastError;
    // The prefix alone would pass the check above, so this one makes sure that the fault's own
    // text follows it.
    EXPECT_NE(status.LastError, "image list: ") << status.LastError;
    EXPECT_EQ(status.Here, 4);
}

TEST_F(GalleryKeeping, TheKeepcardPageShowsItsCountdownSyncAndStorage) {
    SampleService::Server().AddFault({PHOTOS + "K7D2X9A004.jpg", {PhotoService::FaultKind::NotFound, {}}, 1});
    SyncRossi();
    Open("Keepcard");
    loop->Step();
    const Ledger::SyncReport status = Status();
    const std::string state = Object("KeepcardPage1").GetComponent<TavoLark::KeepcardPanelController>()->State();
    // Worked out from the current time, as the page does, so the expected countdown moves with the
    // day the test runs.
    const std::optional<int> days = TavoLark::DaysToExpiry("31/12/2027", DateTime::Now());
    EXPECT_TRUE(state.starts_with(TavoLark::CountdownText(days) + "; Synced ")) << state;
    // The search starts at the colon, after the time of the sync, which differs from run to run.
    EXPECT_NE(state.find(": 4 listed, 3 here, 1 failed (K7D2X9A004.jpg: HTTP 404); Storage used: "), std::string::npos)
        << state;
    const auto syncText = loop->CurrentScreen()->FindPath("KeepcardPage1/SyncText");
    ASSERT_TRUE(syncText);
    EXPECT_EQ(syncText->GetComponent<Engine::Label>()->Text, Ledger::Describe(status));
    // Its retry opens the keepcard loading screen for the failed file alone.
    loop->Tap("KeepcardPage1/RetryFailed");
    loop->Step();
    EXPECT_EQ(ScreenName(), "LoadKeepcard");
    // The fault was spent on the first sync, so this retry lands the fourth photo and the screen
    // returns to the keepcard page by itself.
    ASSERT_TRUE(StepUntil([&] { return ScreenName() == "Keepcard"; }));
    EXPECT_EQ(Status().Failed, 0);
}

TEST_F(GalleryKeeping, AWorkingCopyMadeBeforeTheLedgerGetsItsTables) {
    // Dropping both tables imitates a working copy that has none of the ledger's tables yet.
    Sql("DROP TABLE PhotoFile");
    Sql("DROP TABLE SyncStatus");
    Ledger::EnsureTables(ActiveDB::Db);
    // Called twice because the tables exist the second time, and that must do no harm.
    Ledger::EnsureTables(ActiveDB::Db);
    SyncRossi();
    // Counts only rows with a digest, so it also proves that the sync writes into the tables just
    // made.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM PhotoFile WHERE Sha256 IS NOT NULL"), (std::vector<std::vector<std::string>>{{"4"}}));
    EXPECT_EQ(Status().Here, 4);
}

TEST_F(GalleryKeeping, EveryLandedPhotoHasItsDigestAndSize) {
    SyncRossi();
    for (const std::string& name : ROSSI) {
        const auto record = Ledger::Find(ActiveDB::Db, name);
        ASSERT_TRUE(record.has_value()) << name;
        // Computed afresh from the file on disk, so a digest recorded from incomplete bytes would
        // show up here.
        const auto digest = Ledger::DigestOfFile(media / name);
        ASSERT_TRUE(digest.has_value());
        EXPECT_EQ(record->Sha256, digest->Sha256) << name;
        EXPECT_EQ(record->Size, static_cast<std::int64_t>(fs::file_size(media / name)));
        EXPECT_EQ(record->Keepcard, "k7d2x9");
    }
    // An outside tool confirms the digest, since the ledger's own function would repeat its own
    // mistake on both sides. sha256sum prints 64 hex digits and then the file name, hence the
    // substr.
    const auto sha = TestSupport::RunCommand("sha256sum " + TestSupport::Quoted((media / ROSSI[0]).string()));
    EXPECT_EQ(sha.output.substr(0, 64), Ledger::Find(ActiveDB::Db, ROSSI[0])->Sha256);
}

// ---- the trash ----

TEST_F(GalleryKeeping, RestoreDeleteNowAndThePurgeAfterThirtyDays) {
    SyncRossi();
    const std::int64_t first = IdOf("K7D2X9A001");
    // Deleting in the app is a soft step: it sets Deleted and records the time in the ledger,
    // while the file stays until it is purged or deleted for good.
    TavoLark::MarkGalleryItemDeleted(static_cast<int>(first));
    auto trash = Ledger::Trash(ActiveDB::Db, media);
    ASSERT_EQ(trash.size(), 1u);
    EXPECT_EQ(trash[0].Code, "K7D2X9A001");
    EXPECT_FALSE(trash[0].TrashedAt.empty());

    ASSERT_TRUE(Ledger::Restore(ActiveDB::Db, first, media));
    EXPECT_EQ(Rows("SELECT Deleted FROM Gallery WHERE ID=" + std::to_string(first)), (std::vector<std::vector<std::string>>{{"0"}}));
    EXPECT_TRUE(Ledger::Trash(ActiveDB::Db, media).empty());
    // Restore and DeleteNow both refuse an item outside the trash by returning false. The file
    // check below shows that the refused DeleteNow removed nothing.
    EXPECT_FALSE(Ledger::Restore(ActiveDB::Db, first, media)) << "not in the trash";
    EXPECT_FALSE(Ledger::DeleteNow(ActiveDB::Db, first, media)) << "only items in the trash go for good";
    EXPECT_TRUE(fs::exists(media / "K7D2X9A001.jpg"));

    TavoLark::MarkGalleryItemDeleted(static_cast<int>(first));
    ASSERT_TRUE(Ledger::DeleteNow(ActiveDB::Db, first, media));
    EXPECT_FALSE(fs::exists(media / "K7D2X9A001.jpg"));
    EXPECT_FALSE(fs::exists(media / "tn_K7D2X9A001.jpg"));
    // The row outlives its files and stays marked as deleted. It is what later keeps the photo
    // from being downloaded again.
    EXPECT_EQ(Rows("SELECT Deleted FROM Gallery WHERE ID=" + std::to_string(first)), (std::vector<std::vector<std::string>>{{"1"}}));
    EXPECT_FALSE(Ledger::Restore(ActiveDB::Db, first, media)) << "its file is gone";

    // Two more in the trash, 31 and 29 days ago, and one deleted before the trash kept times.
    const DateTime now = DateTime::Now();
    // The times are moved back from the same now that PurgeTrash receives, so the ages are exactly
    // 31 and 29 days, one on each side of the limit of 30.
    for (const auto& [code, days] : std::vector<std::pair<std::string, int>>{{"K7D2X9A002", 31}, {"K7D2X9A003", 29}}) {
        TavoLark::MarkGalleryItemDeleted(static_cast<int>(IdOf(code)));
        Sql("UPDATE PhotoFile SET TrashedAt='" + Ledger::StampOf(now.AddDays(-days)) + "' WHERE FileName='" + code + ".jpg'");
    }
    // Set directly in SQL, passing by MarkGalleryItemDeleted, so this item has no time in the
    // trash.
    Sql("UPDATE Gallery SET Deleted=1 WHERE Code='K7D2X9A004'");
    // Only the item of 31 days goes. The one without a time is given one now instead of being
    // purged as if it were old.
    EXPECT_EQ(Ledger::PurgeTrash(ActiveDB::Db, media, now), 1);
    EXPECT_FALSE(fs::exists(media / "K7D2X9A002.jpg"));
    EXPECT_TRUE(fs::exists(media / "K7D2X9A003.jpg"));
    EXPECT_TRUE(fs::exists(media / "K7D2X9A004.jpg")) << "its 30 days start at its first purge";
    EXPECT_FALSE(Ledger::Find(ActiveDB::Db, "K7D2X9A004.jpg")->TrashedAt.empty());

    // Photos removed for good are never fetched again; the rest of the trash still is, when missing.
    fs::remove(media / "K7D2X9A003.jpg");
    SampleService::Server().ClearRequests();
    Open("LoadGallery");
    ASSERT_TRUE(StepUntilSettled());
    // K7D2X9A003 is in the trash but not gone for good, and its file is missing, so it is fetched.
    // K7D2X9A004 still has its file and needs no request.
    EXPECT_EQ(RequestsTo(PHOTOS), (std::vector<std::string>{PHOTOS + "K7D2X9A003.jpg"}));
    EXPECT_FALSE(fs::exists(media / "K7D2X9A001.jpg"));
    EXPECT_FALSE(fs::exists(media / "K7D2X9A002.jpg"));
}

// ---- export ----

std::map<std::string, std::string> ZipEntries(const fs::path& file) {
    // Being a map, it lists the entries in name order, which the export test relies on. An archive
    // that cannot be opened gives an empty map, so the comparison of names fails and not this
    // helper.
    std::map<std::string, std::string> entries;
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY, &error);
    if (!archive) return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        // stat.size is the uncompressed size, so one read can fill the buffer with the whole
        // entry.
        std::string bytes(stat.size, '\0');
        zip_file_t* entry = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        zip_fread(entry, bytes.data(), stat.size);
        zip_fclose(entry);
        entries[stat.name] = std::move(bytes);
    }
    zip_close(archive);
    return entries;
}

TEST_F(GalleryKeeping, ExportHoldsEveryItemNotDeletedWithItsDateAndAManifestOfTheirHashes) {
    SyncRossi();
    // A deleted photo is left out of the archive and the manifest alike, unlike an unreadable one,
    // which the manifest lists as missing.
    TavoLark::MarkGalleryItemDeleted(static_cast<int>(IdOf("K7D2X9A004")));
    // Unreadable (a folder where the photo was): listed as missing.
    fs::remove(media / "K7D2X9A003.jpg");
    // A folder of the same name means that the path still exists, so looking for the path is not
    // enough to tell that the photo can be read.
    fs::create_directory(media / "K7D2X9A003.jpg");
    const std::string originalDigest = Ledger::DigestOfFile(media / "K7D2X9A001.jpg")->Sha256;
    std::vector<std::pair<std::size_t, std::size_t>> progress;
    const fs::path zipFile = root->Path() / "gallery.zip";

    const auto result = TavoLark::ExportGallery(TavoLark::ExportItems(ActiveDB::Db), media, zipFile,
                                                [&](std::size_t done, std::size_t total) { progress.emplace_back(done, total); });
    EXPECT_EQ(result.Exported, 2u);
    EXPECT_EQ(result.Missing, (std::vector<std::string>{"K7D2X9A003.jpg"}));
    ASSERT_FALSE(progress.empty());
    // The unreadable photo has to count as done too, or the progress would stop short of its
    // total.
    EXPECT_EQ(progress.back().first, progress.back().second);

    const auto entries = ZipEntries(zipFile);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : entries) names.push_back(name);
    // A name joins date, time, attraction and code: 2026-06-14 10:12, Log Flume and K7D2X9A001
    // give 2026-06-14_1012_Log-Flume_K7D2X9A001.jpg. With the date first, sorting by name sorts by
    // ride time.
    EXPECT_EQ(names, (std::vector<std::string>{"2026-06-14_1012_Log-Flume_K7D2X9A001.jpg",
                                                "2026-06-14_1105_Dragon-Coaster_K7D2X9A002.jpg", "manifest.csv"}));
    const std::string manifest = entries.at("manifest.csv");
    const std::string a001 = entries.at("2026-06-14_1012_Log-Flume_K7D2X9A001.jpg");
    const std::string a002 = entries.at("2026-06-14_1105_Dragon-Coaster_K7D2X9A002.jpg");
    // The digests are those of the archived bytes, not of the files in the media folder, because
    // the export writes the ride's time into its copy. The missing photo keeps the name it would
    // have had, with the word missing in place of a digest.
    EXPECT_EQ(manifest,
              "code,keepcard,park,attraction,creation,file,sha256\n"
              "K7D2X9A001,k7d2x9,Parco Nord,Log Flume,2026-06-14 10:12,2026-06-14_1012_Log-Flume_K7D2X9A001.jpg," +
                  Ledger::DigestOfBytes(a001) +
                  "\n"
                  "K7D2X9A002,k7d2x9,Parco Nord,Dragon Coaster,2026-06-14 11:05,2026-06-14_1105_Dragon-Coaster_K7D2X9A002.jpg," +
                  Ledger::DigestOfBytes(a002) +
                  "\n"
                  "K7D2X9A003,k7d2x9,Parco Nord,Wild River,2026-06-14 12:40,2026-06-14_1240_Wild-River_K7D2X9A003.jpg,missing\n");

    // The archived photo carries its ride's time; the media folder's file is as it was.
    TestSupport::WriteFile(root->Path() / "a001.jpg", a001);
    // Three -s options make exiftool print the bare value without its tag name, so the output can
    // be compared as it is.
    const auto exif = TestSupport::RunCommand("exiftool -s -s -s -DateTimeOriginal " +
                                              TestSupport::Quoted((root->Path() / "a001.jpg").string()));
    EXPECT_EQ(exif.output, "2026:06:14 10:12:00\n");
    EXPECT_EQ(Ledger::DigestOfFile(media / "K7D2X9A001.jpg")->Sha256, originalDigest);
    EXPECT_FALSE(fs::exists(root->Path() / "gallery.zip.part"));
}

TEST_F(GalleryKeeping, AnExportThatCannotBeWrittenSaysWhyAndLeavesNothingUnderTheFinalName) {
    SyncRossi();
    const auto items = TavoLark::ExportItems(ActiveDB::Db);
    // The second path uses a photo as if it were a folder. It exists but cannot hold a file, and
    // the message is the same as for a folder that is not there.
    const struct {
        fs::path file;
        std::string message;
    } folders[] = {
        {root->Path() / "none" / "g.zip", "The folder " + (root->Path() / "none").string() + " does not exist"},
        {media / "K7D2X9A001.jpg" / "g.zip", "The folder " + (media / "K7D2X9A001.jpg").string() + " does not exist"},
    };
    for (const auto& c : folders) {
        try {
            TavoLark::ExportGallery(items, media, c.file);
            ADD_FAILURE() << c.file;
        } catch (const TavoLark::ExportError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }

    // A full disk at every write and at the sync: a clear message, no file under either name.
    const fs::path zipFile = root->Path() / "full.zip";
    int faults = 0;
    // The loop has no fixed end: failAt moves the fault to the next write or sync until an export
    // finishes without reaching it. Here 1 to 5 fail and the sixth round succeeds.
    for (int failAt = 1;; ++failAt) {
        TestSupport::FileFault fault(failAt, TestSupport::FileFault::WritesAndSyncs, ENOSPC, "full.zip");
        try {
            TavoLark::ExportGallery(items, media, zipFile);
        } catch (const TavoLark::ExportError& error) {
            EXPECT_EQ(std::string(error.what()), "Not enough space to export to " + zipFile.string()) << failAt;
        }
        // Tested before counting, so the final successful export is not taken for a fault, and the
        // file it leaves is the one checked after the loop.
        if (!fault.Fired()) break;
        ++faults;
        EXPECT_FALSE(fs::exists(zipFile)) << failAt;
        for (const auto& entry : fs::directory_iterator(root->Path())) {
            // Matches by prefix so that a leftover full.zip.part is caught as well as the final
            // name.
            EXPECT_FALSE(entry.path().filename().string().starts_with("full.zip")) << entry.path();
        }
    }
    EXPECT_EQ(faults, 5) << "four photos and the sync";
    EXPECT_TRUE(fs::exists(zipFile)) << "without a fault it is written";
    for (const std::string& name : ROSSI) EXPECT_TRUE(fs::exists(media / name)) << "the gallery is untouched";
}

// ---- integrity ----

TEST_F(GalleryKeeping, CheckFindsDamagedAndMissingPhotosFetchesThemAgainAndLeavesForeignFilesAlone) {
    SyncRossi();
    // Taken before the damage, so the repaired file can be compared with the photo as it first
    // landed.
    const std::string a001 = Ledger::Find(ActiveDB::Db, "K7D2X9A001.jpg")->Sha256;
    {
        // A bit flipped in the middle: it still decodes, its hash says it changed.
        std::fstream file(media / "K7D2X9A001.jpg", std::ios::in | std::ios::out | std::ios::binary);
        // Overwrites one byte at the middle and leaves the length alone, so the size cannot give
        // the damage away. The braces close the stream, which writes the byte out before the check
        // reads the file.
        file.seekp(static_cast<std::streamoff>(fs::file_size(media / "K7D2X9A001.jpg") / 2));
        file.put('\x5a');
    }
    // Cut to half its size, which the check has to report as truncated and not as merely changed.
    fs::resize_file(media / "K7D2X9A002.jpg", fs::file_size(media / "K7D2X9A002.jpg") / 2);
    fs::remove(media / "K7D2X9A003.jpg");
    TestSupport::WriteFile(media / "notes.txt", "mine");
    TestSupport::WriteFile(media / "empty.jpg", "");
    const std::string whole = TestSupport::ReadFile(media / "K7D2X9A004.jpg");
    // Half of a real photo under a name the ledger does not know. It is reported as truncated but
    // is not up for repair, as there is no record to fetch it by.
    TestSupport::WriteFile(media / "other.jpg", whole.substr(0, whole.size() / 2));

    const TavoLark::PhotoCheckReport report = TavoLark::CheckPhotos(ActiveDB::Db, media);
    // Counts the photos on record, the missing one included, and none of the three files added by
    // hand.
    EXPECT_EQ(report.Checked, 4u);
    std::vector<std::string> repairs;
    for (const auto& repair : report.Repairs) repairs.push_back(repair.FileName + ": " + repair.Problem);
    EXPECT_EQ(repairs, (std::vector<std::string>{"K7D2X9A001.jpg: damaged (its SHA-256 changed)", "K7D2X9A002.jpg: truncated",
                                                  "K7D2X9A003.jpg: missing"}));
    EXPECT_EQ(report.Foreign, (std::vector<std::string>{"notes.txt"}));
    EXPECT_EQ(report.Empty, (std::vector<std::string>{"empty.jpg"}));
    EXPECT_EQ(report.Truncated, (std::vector<std::string>{"other.jpg"}));

    // "Check my photos" on the gallery fetches them again through its downloader.
    Open("Gallery");
    loop->Step();
    auto* tools = Object("GalleryController").GetComponent<TavoLark::PhotoTools>();
    ASSERT_NE(tools, nullptr);
    tools->CheckPhotos();
    ASSERT_TRUE(StepUntil([&] { return tools->State().starts_with("Checked"); }));
    // The text keeps the number found by the check, though the three photos have been fetched
    // again by now. The digests below prove the repair itself.
    EXPECT_EQ(tools->State(), "Checked 4 photos: 3 to repair");
    EXPECT_EQ(Ledger::DigestOfFile(media / "K7D2X9A001.jpg")->Sha256, a001);
    for (const std::string& name : ROSSI) {
        EXPECT_EQ(Ledger::DigestOfFile(media / name)->Sha256, Ledger::Find(ActiveDB::Db, name)->Sha256) << name;
    }
    // A second check finds nothing to repair, so the repair has brought the files and the ledger
    // back into agreement.
    EXPECT_TRUE(TavoLark::CheckPhotos(ActiveDB::Db, media).Repairs.empty());
    EXPECT_EQ(TestSupport::ReadFile(media / "notes.txt"), "mine");
    EXPECT_TRUE(fs::exists(media / "empty.jpg"));
    EXPECT_TRUE(fs::exists(media / "other.jpg"));
}

TEST_F(GalleryKeeping, StorageUsedPerKeepcardCountsPhotosAndThumbnails) {
    SyncRossi();
    std::int64_t expected = 0;
    // A keepcard's storage includes the tn_ thumbnails, while GalleryStorage further down counts
    // the photos alone. The two figures are therefore not interchangeable.
    for (const std::string& name : ROSSI) expected += fs::file_size(media / name) + fs::file_size(media / ("tn_" + name));
    const auto used = Ledger::StorageUsed(ActiveDB::Db, media);
    EXPECT_EQ(used.at("k7d2x9"), expected);
    EXPECT_EQ(Ledger::StorageUsedBy(ActiveDB::Db, "k7d2x9", media), expected);
    std::int64_t photos = 0;
    for (const std::string& name : ROSSI) photos += fs::file_size(media / name);
    // The last photo's digest is recorded in a frame after its download lands.
    StepUntil([&] { return Ledger::GalleryStorage(ActiveDB::Db, media) == photos; });
    // Repeats the condition of the wait, whose result is not used, so that a wait that ran out
    // shows both numbers.
    EXPECT_EQ(Ledger::GalleryStorage(ActiveDB::Db, media), photos);
    EXPECT_EQ(Ledger::FormatBytes(999), "999 B");
    EXPECT_EQ(Ledger::FormatBytes(1'450'000), "1.4 MB");
}

// ---- expiry warnings ----

TEST_F(GalleryKeeping, HomeWarnsAtSevenDaysAndLessForPassesWithPhotosNotInTheAlbum) {
    SyncRossi();
    // A fixed day handed to ExpiryWarnings, so the cases do not depend on the clock. From
    // 24/12/2027, the 31st is 7 days away and still warns, while 01/01/2028 is 8 days away and
    // does not. The day itself warns, and the day before has already expired. A date written as
    // 2027-12-31 gives no warning.
    const DateTime today = DateTime(2027, 12, 24);
    struct Case {
        std::string expiry;
        bool savedAll;
        std::string warning; // "" for none
    } cases[] = {
        {"31/12/2027", false, "4 photos of ROSSI not yet in your album: save them before 31/12/2027"},
        {"25/12/2027", false, "4 photos of ROSSI not yet in your album: save them before 25/12/2027"},
        {"24/12/2027", false, "4 photos of ROSSI not yet in your album: save them before 24/12/2027"},
        {"01/01/2028", false, ""},
        {"23/12/2027", false, ""},
        {"31/12/2027", true, ""},
        {"2027-12-31", false, ""},
    };
    Sql("UPDATE Keepcard SET expiration=NULL");
    // A pass without an expiry date must be passed over quietly, not treated as expired or due.
    EXPECT_TRUE(TavoLark::ExpiryWarnings(ActiveDB::Db, media.string(), today).empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expiry);
        Sql("UPDATE Keepcard SET expiration='" + c.expiry + "'");
        // Marks all four photos alike. Once they are in the album there is nothing left to lose,
        // so even a pass about to expire gives no warning.
        Sql(std::string("UPDATE PhotoFile SET InAlbum=") + (c.savedAll ? "1" : "0"));
        const auto warnings = TavoLark::ExpiryWarnings(ActiveDB::Db, media.string(), today);
        if (c.warning.empty()) {
            EXPECT_TRUE(warnings.empty());
        } else {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0].Text(), c.warning);
        }
    }
}

TEST_F(GalleryKeeping, TheWarningOnHomeSavesThePhotosToTheAlbum) {
    SyncRossi();
    // Tomorrow lies well inside the seven days, so Home warns whatever day the test runs. The date
    // has to be written day first with slashes, the form the warnings read.
    Sql("UPDATE Keepcard SET expiration='" + Corvane::Helpers::DateFormat::Format(DateTime::Today().AddDays(1), "dd/MM/yyyy", Corvane::Helpers::Culture("it-IT")) + "'");
    // A photo in the trash is not worth saving, so the warning counts 3 of the 4.
    TavoLark::MarkGalleryItemDeleted(static_cast<int>(IdOf("K7D2X9A004")));
    Open("Home");
    loop->Step();
    ASSERT_TRUE(Shown("ExpiryWarning"));
    EXPECT_TRUE(Object("ExpiryWarningText").GetComponent<Engine::Label>()->Text.starts_with("3 photos of ROSSI not yet in your album"));
    loop->Tap("SaveWarnedPhotos");
    // No step between the tap and this check: the photos are copied to the album within the tap.
    for (const char* name : {"K7D2X9A001.jpg", "K7D2X9A002.jpg", "K7D2X9A003.jpg"}) {
        EXPECT_TRUE(fs::exists(data / "Pictures" / TavoLark::Grid::GridController::ALBUM / name)) << name;
    }
    EXPECT_EQ(Object("ExpiryWarningText").GetComponent<Engine::Label>()->Text, "3 photos saved");
    // Copying is not enough: the photos must also be marked as being in the album, or Home would
    // warn about them again.
    EXPECT_TRUE(TavoLark::ExpiryWarnings(ActiveDB::Db, media.string(), DateTime::Today()).empty());
}

} // namespace
} // namespace LoadingTest
