// An image list ingested the way the application does it (TavolarkServiceManager::StoreImages on
// the reply of GetImagesFromFotokey from photo-service on 127.0.0.1: the reply read, each image
// looked up by code and inserted when new, the list in one connection and one transaction) beside
// the raw SQLite C API doing the same look-ups and inserts in one transaction with statements
// prepared once, each on a fresh working copy of the shipped database, plain and encrypted. The
// SOAP call that fetches the list is timed on its own. Also the application's ingest of 1,000
// images against 10,000 (it should grow linearly), and both ways over 100,000 images.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchWorkspace.h"
#include "MedianPair.h"
#include "engine/FrameLoop.h"
#include "helpers/StringFunctions.h"
#include "photoservice/Server.h"
#include "services/Globals.h"
#include "services/MainService.h"
#include "services/TavolarkServiceManager.h"

namespace {

using BenchSupport::MedianPair;
using BenchSupport::Pair;
using BenchSupport::Workspace;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int ROUNDS = 7; // odd: one round has the median ratio
constexpr int HUGE_ROUNDS = 3;
constexpr int HUGE = 100'000;
// The list of each size, fetched by its own code.
std::string ListCode(int images) { return "BENCHLIST" + std::to_string(images); }

std::string CodeOf(int index) {
    char code[16];
    std::snprintf(code, sizeof code, "B%06d", index);
    return code;
}

PhotoService::ImageList ListOf(int images) {
    PhotoService::ImageList list;
    for (int i = 0; i < images; ++i) {
        const std::string code = CodeOf(i);
        list.Images.push_back({code, std::to_string(1000 + i), "2026-06-14 10:12", "Log Flume", "Parco Nord",
                               "keepcards/bench/" + code + ".jpg", "false"});
    }
    return list;
}

double Milliseconds(Clock::duration elapsed) { return std::chrono::duration<double, std::milli>(elapsed).count(); }

// The application's way, on a fresh workspace: the manager component on a screen of its own
// fetches the list from the server (timed on its own) and stores it (the ingest).
struct OursFigures {
    double ingestMs;
    double soapMs;
};

OursFigures RunOurs(PhotoService::Server& server, bool encrypted, int images) {
    Workspace workspace(encrypted);
    fs::create_directories(workspace.Installation() / "screens");
    std::ofstream(workspace.Installation() / "screens" / "Services.json")
        << R"({"objects": [{"name": "Services", "components": [{"type": "TavolarkServiceManager"}]}]})";
    TavoLark::Globals::RemotePhotowallUrl = server.BaseUrl() + "/photowall/";
    TavoLark::TavolarkServiceManager::Register();
    Engine::FrameLoop loop;
    if (!loop.LoadScreenNow("Services")) throw std::runtime_error("the Services screen did not load");
    TavoLark::TavolarkServiceManager* manager = TavoLark::TavolarkServiceManager::Instance();

    const auto soapStart = Clock::now();
    TavoLark::MainService service;
    const std::string code = ListCode(images);
    const std::string reply =
        service.GetImagesFromFotokey(code, Corvane::Helpers::StringFunctions::CalculateAuthentication(code));
    const double soapMs = Milliseconds(Clock::now() - soapStart);

    const auto start = Clock::now();
    manager->StoreImages(reply);
    const double ingestMs = Milliseconds(Clock::now() - start);

    sqlite3* db = BenchSupport::OpenPeer(workspace.WorkingCopy(),
                                         encrypted ? BenchSupport::RawKeyOf(workspace.WorkingCopy()) : "");
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM Gallery", -1, &count, nullptr);
    const bool complete = sqlite3_step(count) == SQLITE_ROW && sqlite3_column_int(count, 0) == images;
    sqlite3_finalize(count);
    sqlite3_close(db);
    if (!complete) throw std::runtime_error("the application did not store every image");
    return {ingestMs, soapMs};
}

void Check(sqlite3* db, int rc, int wanted) {
    if (rc != wanted) throw std::runtime_error(sqlite3_errmsg(db));
}

// The peer, on a fresh workspace: one connection, one transaction, the look-up and the insert
// prepared once and bound for each image.
double RunPeer(bool encrypted, int images) {
    Workspace workspace(encrypted);
    Corvane::Tabula::Data::ActiveDB::Reset();
    const std::string rawKey = encrypted ? BenchSupport::RawKeyOf(workspace.WorkingCopy()) : "";
    const PhotoService::ImageList list = ListOf(images);

    const auto start = Clock::now();
    sqlite3* db = BenchSupport::OpenPeer(workspace.WorkingCopy(), rawKey);
    Check(db, sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt* lookUp = nullptr;
    sqlite3_stmt* insert = nullptr;
    Check(db, sqlite3_prepare_v2(db, "SELECT ID FROM Gallery WHERE Code=?", -1, &lookUp, nullptr), SQLITE_OK);
    Check(db,
          sqlite3_prepare_v2(db,
                             "INSERT INTO Gallery (RemoteId,Code,Creation,Expired,Attraction,Park,ImagePath,Deleted) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, 0)",
                             -1, &insert, nullptr),
          SQLITE_OK);
    for (const auto& image : list.Images) {
        sqlite3_bind_text(lookUp, 1, image.Code.c_str(), -1, SQLITE_STATIC);
        const int found = sqlite3_step(lookUp);
        sqlite3_reset(lookUp);
        if (found == SQLITE_ROW) continue;
        sqlite3_bind_int(insert, 1, std::stoi(image.Id));
        sqlite3_bind_text(insert, 2, image.Code.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, image.Creation.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int(insert, 4, image.Expired == "true" ? 1 : 0);
        sqlite3_bind_text(insert, 5, image.Attraction.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 6, image.Park.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 7, image.ImagePath.c_str(), -1, SQLITE_STATIC);
        Check(db, sqlite3_step(insert), SQLITE_DONE);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(lookUp);
    sqlite3_finalize(insert);
    Check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    return Milliseconds(Clock::now() - start);
}

void PrintRatio(const std::string& name, const Pair& round) {
    std::printf("RATIO %s %.1f %.1f %.2f\n", name.c_str(), round.ours, round.peer, round.ours / round.peer);
    std::fflush(stdout);
}

} // namespace

int main() {
    try {
        PhotoService::Content content;
        content.Root = fs::temp_directory_path();
        for (const int images : {HUGE, 10'000, 1'000}) content.Fotokeys[ListCode(images)] = ListOf(images);
        PhotoService::Server server(content);
        server.Start();

        // Rounds, each on fresh working copies. A figure and the one it is compared with are taken
        // one right after the other, so that each round's ratio meets one state of the machine
        // (this host's speed drifts by up to twice over seconds); a RATIO line gives the round of
        // the median ratio with its two figures. The fastest of each figure is printed as well.
        std::map<std::string, double> best;
        std::map<std::string, std::vector<Pair>> rounds;
        const auto keep = [&best](const std::string& name, double ms) {
            best[name] = best.count(name) ? std::min(best[name], ms) : ms;
        };
        for (int round = 0; round < ROUNDS; ++round) {
            for (const bool encrypted : {false, true}) {
                const std::string kind = encrypted ? "encrypted" : "plain";
                const OursFigures ours = RunOurs(server, encrypted, 10'000);
                const double peer = RunPeer(encrypted, 10'000);
                keep("ours_" + kind, ours.ingestMs);
                keep("soap_" + kind, ours.soapMs);
                keep("peer_" + kind, peer);
                rounds[kind].push_back({ours.ingestMs, peer});
                if (!encrypted) {
                    const double small = RunOurs(server, false, 1'000).ingestMs;
                    keep("ours_1000", small);
                    rounds["scale"].push_back({ours.ingestMs, small});
                }
            }
        }
        for (int round = 0; round < HUGE_ROUNDS; ++round) {
            for (const bool encrypted : {false, true}) {
                const std::string kind = std::string(encrypted ? "encrypted" : "plain") + "_100000";
                const double ours = RunOurs(server, encrypted, HUGE).ingestMs;
                const double peer = RunPeer(encrypted, HUGE);
                keep("ours_" + kind, ours);
                keep("peer_" + kind, peer);
                rounds[kind].push_back({ours, peer});
            }
        }
        for (const std::string kind : {"plain", "encrypted"}) {
            std::printf("ingest of 100000 images, %s: fastest ours %.1f ms, raw C API %.1f ms\n", kind.c_str(),
                        best["ours_" + kind + "_100000"], best["peer_" + kind + "_100000"]);
        }
        for (const std::string kind : {"plain", "encrypted"}) {
            std::printf("ingest of 10000 images, %s: fastest ours %.1f ms (the SOAP call before it %.1f ms), "
                        "raw C API %.1f ms\n",
                        kind.c_str(), best["ours_" + kind], best["soap_" + kind], best["peer_" + kind]);
        }
        std::printf("ingest of 1000 images, plain: fastest ours %.1f ms\n", best["ours_1000"]);

        PrintRatio("ingest_10000_plain_ms", MedianPair(rounds["plain"]));
        PrintRatio("ingest_10000_encrypted_ms", MedianPair(rounds["encrypted"]));
        PrintRatio("ingest_10000_vs_1000_ms", MedianPair(rounds["scale"]));
        PrintRatio("ingest_100000_plain_ms", MedianPair(rounds["plain_100000"]));
        PrintRatio("ingest_100000_encrypted_ms", MedianPair(rounds["encrypted_100000"]));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_ingest: %s\n", error.what());
        return 1;
    }
}
