#pragma once

namespace Corvane::Tabula {

class Main {
public:
    // Activates the database that ActiveDB's DBName, encrypted and dbPasswords describe, its
    // working copy at ActiveDB::LocalFolder() + DBName:
    //  - a DBName that is not a plain file name (Engine::IsPlainFileName) logs the error
    //    "No Database found with name: " + name and returns;
    //  - temporaries a killed copy left beside the working copy are removed;
    //  - a working copy that is not a database (empty, or unencrypted and read as "not a
    //    database") is kept as NAME.damaged with a warning, and copied again;
    //  - a missing working copy is copied from the installation folder (written under a temporary
    //    name and moved into place). The database missing there logs the errors "No Database found
    //    with name: " + name and the reason; a failed copy logs the error; both leave the database
    //    unavailable and return;
    //  - the DB is made (unencrypted: no key; encrypted: the plain copy is encrypted under
    //    dbPasswords[0], a pending key change is applied) and read once to check the key;
    //  - then ActiveDB::Db is set and DbAvailable is true.
    // A failure to make, encrypt or read the DB logs the errors "Can't acces to database" and its
    // message and is raised again; ActiveDB::Db then stays as it was (null after a fresh copy).
    // Keys are never logged.
    static void Init();
};

} // namespace Corvane::Tabula
