/*
 * Puts a layer between SQLite and its default VFS that can make a write or a sync fail on demand
 * and forwards the other calls. Name registers the layer once. SQLite then calls Open, which lets
 * the default VFS open its file in the memory right behind the layer's CheckedFile and picks the
 * method table SQLite will use. Later calls on the file reach that inner file through Real, and
 * Write and Sync ask Fault first. Calls on the VFS itself find the default one through pAppData.
 */
#include "CheckedVfs.h"

#include <cerrno>
#include <mutex>
#include <stdexcept>

#include <sqlcipher/sqlite3.h>

#include "engine/FileWriter.h"

namespace Corvane::Tabula::Data::CheckedVfs {

namespace {

constexpr const char* VFS_NAME = "checked";

// A file of the underlying VFS followed by its own state, which SQLite sizes by szOsFile.
struct CheckedFile {
    // Has to stay the first member: SQLite holds a sqlite3_file pointer to this struct, and the
    // casts below rely on both starting at the same address.
    sqlite3_file base;
    const char* path; // SQLite keeps the name alive while the file is open
    // Points into the same allocation, right behind this struct, so it is not freed on its own.
    sqlite3_file* real;
};

sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<CheckedFile*>(file)->real; }

// Gives 0 to go ahead, else the error number to fail with. SQLite opens temporary files with a
// null name, which is passed on as an empty path.
int Fault(sqlite3_file* file, Engine::FileOperation operation) {
    const char* path = reinterpret_cast<CheckedFile*>(file)->path;
    return Engine::CheckFileOperation(operation, path != nullptr ? path : "");
}

int Close(sqlite3_file* file) {
    sqlite3_file* real = Real(file);
    return real->pMethods != nullptr ? real->pMethods->xClose(real) : SQLITE_OK;
}
int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    return Real(file)->pMethods->xRead(Real(file), buffer, amount, offset);
}
int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    // Asked before the real write, so a refused write leaves the file untouched. ENOSPC becomes
    // SQLITE_FULL, as on a full disk; another error, such as EIO, becomes SQLITE_IOERR_WRITE.
    if (const int fault = Fault(file, Engine::FileOperation::Write)) {
        return fault == ENOSPC ? SQLITE_FULL : SQLITE_IOERR_WRITE;
    }
    return Real(file)->pMethods->xWrite(Real(file), buffer, amount, offset);
}
int Truncate(sqlite3_file* file, sqlite3_int64 size) {
    return Real(file)->pMethods->xTruncate(Real(file), size);
}
int Sync(sqlite3_file* file, int flags) {
    // Whatever the error number, SQLite sees a failed fsync, and the real sync does not run.
    if (Fault(file, Engine::FileOperation::Sync) != 0) {
        return SQLITE_IOERR_FSYNC;
    }
    return Real(file)->pMethods->xSync(Real(file), flags);
}
int FileSize(sqlite3_file* file, sqlite3_int64* size) {
    return Real(file)->pMethods->xFileSize(Real(file), size);
}
int Lock(sqlite3_file* file, int level) { return Real(file)->pMethods->xLock(Real(file), level); }
int Unlock(sqlite3_file* file, int level) { return Real(file)->pMethods->xUnlock(Real(file), level); }
int CheckReservedLock(sqlite3_file* file, int* result) {
    return Real(file)->pMethods->xCheckReservedLock(Real(file), result);
}
int FileControl(sqlite3_file* file, int op, void* argument) {
    return Real(file)->pMethods->xFileControl(Real(file), op, argument);
}
int SectorSize(sqlite3_file* file) { return Real(file)->pMethods->xSectorSize(Real(file)); }
// SQLite plans its journal writes and syncs by these flags, so they have to describe the real
// storage.
int DeviceCharacteristics(sqlite3_file* file) {
    return Real(file)->pMethods->xDeviceCharacteristics(Real(file));
}
// The shared-memory calls serve the index of WAL mode. Changes to that memory do not pass through
// Write, so they are not checked.
int ShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** memory) {
    return Real(file)->pMethods->xShmMap(Real(file), region, size, extend, memory);
}
int ShmLock(sqlite3_file* file, int offset, int count, int flags) {
    return Real(file)->pMethods->xShmLock(Real(file), offset, count, flags);
}
void ShmBarrier(sqlite3_file* file) { Real(file)->pMethods->xShmBarrier(Real(file)); }
int ShmUnmap(sqlite3_file* file, int deleteFlag) {
    return Real(file)->pMethods->xShmUnmap(Real(file), deleteFlag);
}
int Fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** page) {
    return Real(file)->pMethods->xFetch(Real(file), offset, amount, page);
}
int Unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
    return Real(file)->pMethods->xUnfetch(Real(file), offset, page);
}

// Version 1 methods for files whose real methods are version 1, version 3 for the others.
const sqlite3_io_methods METHODS_V1 = {
    1, Close, Read, Write, Truncate, Sync, FileSize, Lock, Unlock, CheckReservedLock, FileControl,
    SectorSize, DeviceCharacteristics, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const sqlite3_io_methods METHODS_V3 = {
    3, Close, Read, Write, Truncate, Sync, FileSize, Lock, Unlock, CheckReservedLock, FileControl,
    SectorSize, DeviceCharacteristics, ShmMap, ShmLock, ShmBarrier, ShmUnmap, Fetch, Unfetch};

sqlite3_vfs* Underlying(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* checked = reinterpret_cast<CheckedFile*>(file);
    checked->path = name;
    // The first byte behind the struct: byte 24 of SQLite's allocation when pointers take 8 bytes.
    // Register adds the real szOsFile to the size to make room for it.
    checked->real = reinterpret_cast<sqlite3_file*>(checked + 1);
    // Cleared first because a failing xOpen may leave the field as it was, and it is read below to
    // learn whether there is a file to close.
    checked->real->pMethods = nullptr;
    const int rc = Underlying(vfs)->xOpen(Underlying(vfs), name, checked->real, flags, outFlags);
    const sqlite3_io_methods* real = checked->real->pMethods;
    // SQLite calls xClose whenever pMethods is set, even if the open failed, so null here must
    // mirror null in the real file. Real version 3 gets the full table; versions 1 and 2 get the
    // one without shared memory.
    file->pMethods = real == nullptr ? nullptr : real->iVersion >= 3 ? &METHODS_V3 : &METHODS_V1;
    return rc;
}

int Delete(sqlite3_vfs* vfs, const char* name, int syncDir) {
    return Underlying(vfs)->xDelete(Underlying(vfs), name, syncDir);
}
int Access(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
    return Underlying(vfs)->xAccess(Underlying(vfs), name, flags, result);
}
int FullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    return Underlying(vfs)->xFullPathname(Underlying(vfs), name, size, out);
}
void* DlOpen(sqlite3_vfs* vfs, const char* name) { return Underlying(vfs)->xDlOpen(Underlying(vfs), name); }
void DlError(sqlite3_vfs* vfs, int size, char* out) { Underlying(vfs)->xDlError(Underlying(vfs), size, out); }
void (*DlSym(sqlite3_vfs* vfs, void* library, const char* symbol))(void) {
    return Underlying(vfs)->xDlSym(Underlying(vfs), library, symbol);
}
void DlClose(sqlite3_vfs* vfs, void* library) { Underlying(vfs)->xDlClose(Underlying(vfs), library); }
int Randomness(sqlite3_vfs* vfs, int size, char* out) {
    return Underlying(vfs)->xRandomness(Underlying(vfs), size, out);
}
int Sleep(sqlite3_vfs* vfs, int microseconds) {
    return Underlying(vfs)->xSleep(Underlying(vfs), microseconds);
}
int CurrentTime(sqlite3_vfs* vfs, double* now) {
    return Underlying(vfs)->xCurrentTime(Underlying(vfs), now);
}
int GetLastError(sqlite3_vfs* vfs, int size, char* out) {
    return Underlying(vfs)->xGetLastError(Underlying(vfs), size, out);
}
int CurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* now) {
    return Underlying(vfs)->xCurrentTimeInt64(Underlying(vfs), now);
}

sqlite3_vfs* Register() {
    sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
    // CurrentTimeInt64 forwards to a method that exists only from VFS version 2 on.
    if (real == nullptr || real->iVersion < 2) {
        throw std::runtime_error("SQLite has no usable default VFS");
    }
    // Static because SQLite links this very object into its list of VFSes. With a 24-byte
    // CheckedFile and a real file of 120 bytes, SQLite allocates 144 per file. Being version 2,
    // the last three entries, which belong to version 3, are not consulted.
    static sqlite3_vfs vfs = {
        2,
        static_cast<int>(sizeof(CheckedFile)) + real->szOsFile,
        real->mxPathname,
        nullptr,
        VFS_NAME,
        real,
        Open,
        Delete,
        Access,
        FullPathname,
        DlOpen,
        DlError,
        DlSym,
        DlClose,
        Randomness,
        Sleep,
        CurrentTime,
        GetLastError,
        CurrentTimeInt64,
        nullptr,
        nullptr,
        nullptr,
    };
    if (sqlite3_vfs_register(&vfs, 0) != SQLITE_OK) {
        throw std::runtime_error("cannot register the checked SQLite VFS");
    }
    return &vfs;
}

} // namespace

const char* Name() {
    static std::once_flag once;
    // Concurrent first callers wait here until the VFS is registered. If Register throws, the flag
    // stays unset: the caller gets the exception and the next call tries again.
    std::call_once(once, [] { Register(); });
    return VFS_NAME;
}

} // namespace Corvane::Tabula::Data::CheckedVfs
