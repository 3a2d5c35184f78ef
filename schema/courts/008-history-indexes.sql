-- Club database, schema version 8: an index for every way the program reads the club's history,
-- so that no routine reads more of a table than the rows it wants, however many years it holds.
-- A member's sessions, ledger rows, events and internet bookings (the member form, the terminal's
-- option menu, the penalty check's play of a member around a booked slot), by member and date:
CREATE INDEX "CourtUsage.Member Date" ON "CourtUsage" ("Mem_No", "Date");
CREATE INDEX "LightsAccount.Member Date" ON "LightsAccount" ("Mem_No", "Date");
CREATE INDEX "SubsAccount.Member Date" ON "SubsAccount" ("Mem_No", "Date");
CREATE INDEX "Events.Member Date" ON "Events" ("Mem_No", "Date");
CREATE INDEX "InternetLog.Member Date" ON "InternetLog" ("Mem_No", "Date");
-- The internet bookings not processed yet, in the order they came.
CREATE INDEX "InternetLog.Process Order" ON "InternetLog" ("Process_Date", "Date");
-- A member's mails.
CREATE INDEX "EMails.Member" ON "EMails" ("Mem_No");
-- The logbook by date (the System Activity report and export).
CREATE INDEX "Logbook.Date Order" ON "Logbook" ("Date");
-- The down times that end after a given time (the charging of a session and the penalty check).
CREATE INDEX "DownTime.End Order" ON "DownTime" ("End Time", "Start Time");
