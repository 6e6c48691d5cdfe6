#pragma once

// Internal: the VFS every connection of the storage engine opens its files through. It forwards
// to SQLite's default VFS and asks Engine::CheckFileOperation before each write and sync, so the
// fault tests fail SQLite's writes with the same hook as the engine's file writes.

namespace Corvane::Tabula::Data::CheckedVfs {

// The registered VFS's name (registered on first use; never the default VFS of the process).
const char* Name();

} // namespace Corvane::Tabula::Data::CheckedVfs
