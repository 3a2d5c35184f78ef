-- Club database, schema version 4: an index on CourtUsage "Active", so the monitoring loop finds
-- the running and waiting sessions without reading every session of the club's history.
CREATE INDEX "CourtUsage.Active" ON "CourtUsage" ("Active");
