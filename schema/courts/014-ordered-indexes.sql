-- Club database, schema version 14: the indexes that hold a table's rows in the order the program
-- shows them are made again, so that each hands the first rows of its order on every engine
-- instead of the engine sorting the whole table for them: the deleted members by name without
-- regard to case, as they are listed (members of one name in the order they were kept), and on a
-- server (where an index keeps nulls last unless told otherwise) every order, with the rows that
-- have no value first.
DROP INDEX IF EXISTS "CLUBLIST.Member Number";
CREATE INDEX "CLUBLIST.Member Number" ON "CLUBLIST" ("Mem_No");
DROP INDEX IF EXISTS "Deleted.Surname First";
CREATE INDEX "Deleted.Surname First" ON "Deleted" ("Surname" COLLATE NOCASE, "First" COLLATE NOCASE, "Id" ASC);
DROP INDEX IF EXISTS "LightsAccount.Date Order";
CREATE INDEX "LightsAccount.Date Order" ON "LightsAccount" ("Date");
DROP INDEX IF EXISTS "SubsAccount.Date Order";
CREATE INDEX "SubsAccount.Date Order" ON "SubsAccount" ("Date");
DROP INDEX IF EXISTS "CourtUsage.Date Order";
CREATE INDEX "CourtUsage.Date Order" ON "CourtUsage" ("Date");
DROP INDEX IF EXISTS "BOOKFILE.StartTime Order";
CREATE INDEX "BOOKFILE.StartTime Order" ON "BOOKFILE" ("StartTime1");
DROP INDEX IF EXISTS "BOOKFILE.Date Order";
CREATE INDEX "BOOKFILE.Date Order" ON "BOOKFILE" ("Date");
DROP INDEX IF EXISTS "BOOKTIME.DayOfWeek";
CREATE INDEX "BOOKTIME.DayOfWeek" ON "BOOKTIME" ("Day Of Week", "StartTime1");
DROP INDEX IF EXISTS "Events.Date Order";
CREATE INDEX "Events.Date Order" ON "Events" ("Date");
DROP INDEX IF EXISTS "Logbook.Date Order";
CREATE INDEX "Logbook.Date Order" ON "Logbook" ("Date");
DROP INDEX IF EXISTS "InternetLog.Date Order";
CREATE INDEX "InternetLog.Date Order" ON "InternetLog" ("Date");
