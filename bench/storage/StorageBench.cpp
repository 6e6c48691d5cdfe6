// Saving new gallery records the way the application does (Gallery::AddImage: look-up by code,
// insert, reload, each unit of work opening and closing the database) and then looking each up by
// code, beside the same statements issued directly through the SQLite C API, on a plain and on an
// encrypted working copy of the shipped database.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "BenchWorkspace.h"
#include "records/Gallery.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int RECORDS = 10'000;
using BenchSupport::Workspace;

std::string CodeOf(int index) {
    char code[16];
    std::snprintf(code, sizeof code, "P%06d", index);
    return code;
}

struct Figures {
    double saveUsPerRecord = 0;
    double lookupUsPerRecord = 0;
    double UsPerRecord() const { return saveUsPerRecord + lookupUsPerRecord; }
};

std::map<std::string, Figures> results;

double MicrosecondsPerRecord(Clock::duration elapsed) {
    return std::chrono::duration<double, std::micro>(elapsed).count() / RECORDS;
}

// The application's way: Gallery::AddImage, then Gallery::GetByCode, on ActiveDB::Db.
class Ours {
public:
    static void Save(int index) {
        using Corvane::Tabula::Data::ActiveDB;
        const std::string code = CodeOf(index);
        Gallery image(ActiveDB::Db);
        image.Code(code);
        image.Attraction("Rapids");
        image.Creation("2024-01-31");
        image.ImagePath(code + ".jpg");
        image.Park("Lakeside");
        Gallery::AddImage(image);
    }

    static void LookUp(int index) {
        const std::string code = CodeOf(index);
        std::unique_ptr<Gallery> found = Gallery::GetByCode(code);
        if (found == nullptr || found->Code() != code) {
            throw std::runtime_error("record " + code + " not found");
        }
    }
};

// The peer: the same statements in the same units of work, straight through the C API. An
// encrypted file is keyed in SQLCipher's raw-key form, derived once from the passphrase and the
// file's salt.
class Peer {
public:
    Peer(fs::path path, bool encrypted) : _path(std::move(path)) {
        if (encrypted) {
            _rawKey = BenchSupport::RawKeyOf(_path);
        }
    }

    sqlite3* Open() { return BenchSupport::OpenPeer(_path, _rawKey); }

    static void Close(sqlite3* db) { sqlite3_close(db); }

    // Runs a query reading every value of every row; the first row's first column as an integer.
    static sqlite3_int64 Query(sqlite3* db, const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) !=
            SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(db));
        }
        sqlite3_int64 first = 0;
        bool firstRow = true;
        std::string sink;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                switch (sqlite3_column_type(statement, column)) {
                case SQLITE_INTEGER:
                    benchmark::DoNotOptimize(sqlite3_column_int64(statement, column));
                    break;
                case SQLITE_FLOAT:
                    benchmark::DoNotOptimize(sqlite3_column_double(statement, column));
                    break;
                case SQLITE_TEXT:
                    sink.assign(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                                static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
                    break;
                default:
                    break;
                }
            }
            if (firstRow) {
                first = sqlite3_column_int64(statement, 0);
                firstRow = false;
            }
        }
        if (sqlite3_finalize(statement) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(db));
        }
        return first;
    }

private:
    fs::path _path;
    std::string _rawKey;
};

// The same statements in the same units of work as Ours, through the C API.
class PeerRun {
public:
    PeerRun(fs::path path, bool encrypted) : _path(std::move(path)), _encrypted(encrypted) {}

    void Save(int index) {
        Peer& peer = Keyed();
        const std::string code = CodeOf(index);
        sqlite3* db = peer.Open();
        Peer::Query(db, "SELECT ID FROM Gallery WHERE Code='" + code + "'");
        Peer::Close(db);

        db = peer.Open();
        Peer::Query(db, "select * from Gallery limit 0");
        Peer::Query(db, "INSERT INTO Gallery (RemoteId,Code,Creation,Expired,Attraction,Park,ImagePath,"
                        "Deleted) VALUES ( 0, '" + code + "', '2024-01-31', 0, 'Rapids', 'Lakeside', '" +
                            code + ".jpg', 0)");
        const sqlite3_int64 id = sqlite3_last_insert_rowid(db);
        Peer::Close(db);

        db = peer.Open();
        Peer::Query(db, "SELECT * FROM Gallery WHERE ID=" + std::to_string(id) + " ");
        Peer::Close(db);
    }

    void LookUp(int index) {
        Peer& peer = Keyed();
        const std::string code = CodeOf(index);
        sqlite3* db = peer.Open();
        const sqlite3_int64 id = Peer::Query(db, "SELECT ID FROM Gallery WHERE Code='" + code + "'");
        Peer::Close(db);
        if (id == 0) {
            throw std::runtime_error("record " + code + " not found");
        }
        db = peer.Open();
        Peer::Query(db, "select * from Gallery where ID=" + std::to_string(id));
        Peer::Close(db);
    }

private:
    // The key is derived at the first use, inside the measured time, as the application does.
    Peer& Keyed() {
        if (!_peer) {
            _peer = std::make_unique<Peer>(_path, _encrypted);
        }
        return *_peer;
    }

    fs::path _path;
    bool _encrypted;
    std::unique_ptr<Peer> _peer;
};

// Ours and the peer take turns over blocks of records, each on its own working copy, so a change
// in the machine's load falls on both alike.
constexpr int BLOCK = 500;

struct PairFigures {
    Figures ours;
    Figures peer;
};

PairFigures RunPair(bool encrypted) {
    Workspace peerSpace(encrypted);
    Corvane::Tabula::Data::ActiveDB::Reset();
    PeerRun peer(peerSpace.WorkingCopy(), encrypted);
    Workspace oursSpace(encrypted);

    Clock::duration oursTime[2] = {};
    Clock::duration peerTime[2] = {};
    for (int phase = 0; phase < 2; ++phase) {
        for (int block = 0; block < RECORDS / BLOCK; ++block) {
            const int first = block * BLOCK;
            auto runOurs = [&] {
                const auto start = Clock::now();
                for (int i = first; i < first + BLOCK; ++i) {
                    phase == 0 ? Ours::Save(i) : Ours::LookUp(i);
                }
                oursTime[phase] += Clock::now() - start;
            };
            auto runPeer = [&] {
                const auto start = Clock::now();
                for (int i = first; i < first + BLOCK; ++i) {
                    phase == 0 ? peer.Save(i) : peer.LookUp(i);
                }
                peerTime[phase] += Clock::now() - start;
            };
            if (block % 2 == 0) {
                runOurs();
                runPeer();
            } else {
                runPeer();
                runOurs();
            }
        }
    }
    return {{MicrosecondsPerRecord(oursTime[0]), MicrosecondsPerRecord(oursTime[1])},
            {MicrosecondsPerRecord(peerTime[0]), MicrosecondsPerRecord(peerTime[1])}};
}

void BM_GalleryRecords(benchmark::State& state, bool encrypted) {
    const std::string kind = encrypted ? "_encrypted" : "_plain";
    for (auto _ : state) {
        const PairFigures figures = RunPair(encrypted);
        state.SetIterationTime(figures.ours.UsPerRecord() * RECORDS / 1e6);
        state.counters["ours_us_per_record"] = figures.ours.UsPerRecord();
        state.counters["peer_us_per_record"] = figures.peer.UsPerRecord();
        results["ours" + kind] = figures.ours;
        results["peer" + kind] = figures.peer;
    }
}

BENCHMARK_CAPTURE(BM_GalleryRecords, plain, false)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GalleryRecords, encrypted, true)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void PrintRatio(const std::string& name, double ours, double peer) {
    std::printf("RATIO %s %.1f %.1f %.2f\n", name.c_str(), ours, peer, ours / peer);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::fflush(stdout);
    std::printf("\n%d gallery records, microseconds per record (save + look-up):\n", RECORDS);
    for (const auto& [name, figures] : results) {
        std::printf("  %-15s save %8.1f  look-up %8.1f  total %8.1f\n", name.c_str(),
                    figures.saveUsPerRecord, figures.lookupUsPerRecord, figures.UsPerRecord());
    }
    for (const char* kind : {"plain", "encrypted"}) {
        const std::string ours = std::string("ours_") + kind;
        const std::string peer = std::string("peer_") + kind;
        if (results.count(ours) && results.count(peer)) {
            PrintRatio(std::string("storage_gallery_") + kind + "_us_per_record",
                       results[ours].UsPerRecord(), results[peer].UsPerRecord());
        }
    }
    // The cost of encryption to the application: its encrypted run against its plain run.
    if (results.count("ours_encrypted") && results.count("ours_plain")) {
        PrintRatio("storage_gallery_encrypted_vs_plain_us_per_record",
                   results["ours_encrypted"].UsPerRecord(), results["ours_plain"].UsPerRecord());
    }
    return 0;
}
