-- Club database, schema version 9: Setup "Internet Payment Limit", the largest payment the
-- internet booking service may book into a member's account in one row (lights or subscription);
-- a row above it is stamped without booking.
ALTER TABLE "Setup" ADD COLUMN "Internet Payment Limit" REAL DEFAULT 10000;
UPDATE "Setup" SET "Internet Payment Limit" = 10000;
