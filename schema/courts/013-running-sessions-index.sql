-- Club database, schema version 13: the running and waiting sessions (pending, active, automatic,
-- confirmed booking) get an index that holds their rows alone, in place of the index of every
-- session's state. It stays as small as the courts are busy, however long the history grows, so
-- the planner reads the session check's, the day's and the expired sessions' rows through it
-- whatever figures it holds: an analysis that finds nearly every session complete (which made the
-- index of every state look no better than reading the whole history), or figures from the club's
-- first weeks. A statement reaches it by naming one of those states ("Active" = 1).
DROP INDEX IF EXISTS "CourtUsage.Active";
CREATE INDEX "CourtUsage.Running and Waiting" ON "CourtUsage" ("Active", "Date")
    WHERE "Active" = 0 OR "Active" = 1 OR "Active" = 3 OR "Active" = 4;
