-- The shipped database: the application's three tables, in the declared types the schema tool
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

CREATE INDEX IX_Gallery_Code ON Gallery (Code);
CREATE INDEX IX_Keepcard_customer_code ON Keepcard (customer, code);
