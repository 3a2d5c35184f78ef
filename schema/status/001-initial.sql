-- Station database, schema version 1: one row per station and role (master, slave write,
-- slave read). Column types as in the club database.

CREATE TABLE "Status" (
    "Id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "Computer Name" TEXT,
    "Digital Out 1" INTEGER,
    "Digital Out 2" INTEGER,
    "Digital In 0" INTEGER,
    "Digital In 1" INTEGER,
    "Digital In 2" INTEGER,
    "Master" TEXT,
    "Date" REAL,
    "Status" TEXT,
    "Court Lights" TEXT
);
