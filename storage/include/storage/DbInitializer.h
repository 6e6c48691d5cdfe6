#pragma once

namespace Corvane::Tabula {

// The start-up of the database (the DbInitializer component's start): reads the configuration,
// publishes the active database's name, date format (a "∕" becoming "/"), encryption flag and key
// pair in ActiveDB, and activates it (Main::Init). Blocks until done.
// A configuration that is not readable as one, or whose DbName is not listed in Dbs (the error
// "No Database found with name: " + name), is logged and ends start-up with the database
// unavailable. Activation errors are raised (see Main::Init).
void InitializeDatabase();

} // namespace Corvane::Tabula
