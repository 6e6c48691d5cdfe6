#pragma once

#include <optional>
#include <string>

#include "storage/DbManager.h"

namespace Corvane::Tabula {

// The tooling's changes to the storage configuration beside DbManager's own Update and Save.
// None of them saves; the caller calls DbManager::Save.

// Removes entry `dbIndex` from the lists of databases, key pairs and encryption flags. Throws
// ToolingError for an index the lists lack and for the configured (active) database, which would
// leave the configuration naming a database it does not list.
void DetachDatabase(DbManager& manager, int dbIndex);

// Makes `name` the configured database: a name with none of ".db", ".sqlite", ".db3", ".sqlite3"
// gets ".db" (as DbManager::SwitchDatabase). Returns the name used. Throws ToolingError
// "No Database found with name: <name>" when the configuration does not list it.
std::string SetConfiguredDatabase(DbManager& manager, std::string name);

// Throws ToolingError unless `index` is a position of the configuration's database list.
void RequireDatabaseIndex(const DbManager& manager, int index);

// A change of one database's configuration; an absent member keeps what the configuration holds.
struct ConfigurationChange {
    bool Encrypt = false;              // encrypted under NewKey
    bool Plain = false;                // not encrypted, its key pair cleared
    std::string NewKey = {};           // with Encrypt
    std::optional<std::string> OldKey = {}; // with Encrypt: the key the file has now (default: the configured one)
    std::optional<int> PageSize = {};
    std::optional<std::string> ClassPath = {};
    std::optional<std::string> DateFormat = {};
};

// Applies `change` to database `index` through DbManager::Update, which saves the configuration.
// Without Encrypt or Plain the database keeps its state and its key pair. Throws ToolingError for an
// index the configuration lacks, and "Encryption requires password." when an encrypted database
// would have no key.
void UpdateConfiguration(DbManager& manager, int index, const ConfigurationChange& change);

} // namespace Corvane::Tabula
