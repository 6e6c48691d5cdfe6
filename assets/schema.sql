-- The shipped database: the application's tables, in the declared types the schema tool
-- writes for their property types, and the indexes its look-ups by code use.

CREATE TABLE Keepcard   (
ID    INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
customer    TEXT,
code    TEXT,
expiration    TEXT,
credits    REAL
);

CREATE TABLE Gallery   (
ID    INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
RemoteId    INTEGER DEFAULT 0,
Code    TEXT,
Creation    TEXT,
Expired    INTEGER DEFAULT 0,
Attraction    TEXT,
Park    TEXT,
ImagePath    TEXT,
Deleted    NUMERIC
);

CREATE TABLE Test   (
ID    INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
DateTest    TEXT
);

CREATE TABLE SyncStatus   (
ID    INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
customer    TEXT,
code    TEXT,
LastSync    TEXT,
Listed    INTEGER DEFAULT 0,
Here    INTEGER DEFAULT 0,
Failed    INTEGER DEFAULT 0,
LastError    TEXT,
FailedCodes    TEXT
);

CREATE TABLE PhotoFile   (
ID    INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
FileName    TEXT,
Keepcard    TEXT,
Sha256    TEXT,
Size    INTEGER DEFAULT 0,
TrashedAt    TEXT,
Purged    INTEGER DEFAULT 0,
InAlbum    INTEGER DEFAULT 0
);

CREATE INDEX IX_Gallery_Code ON Gallery (Code);
CREATE INDEX IX_Keepcard_customer_code ON Keepcard (customer, code);
CREATE INDEX IX_PhotoFile_FileName ON PhotoFile (FileName);
CREATE INDEX IX_SyncStatus_code ON SyncStatus (code);
