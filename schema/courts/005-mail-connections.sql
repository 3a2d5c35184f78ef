-- Club database, schema version 5: the mail connections.
-- Setup: the SMTP and POP3 ports and how the connections are protected ("EMail Security":
-- 0 plain text only, 1 TLS when the server offers it, 2 TLS required). EMails "Message ID": the
-- Message-ID of a received mail (or the mailbox's unique id when it has none), so a message that
-- is still on the server after an interrupted run is not stored twice.
ALTER TABLE "Setup" ADD COLUMN "SMTP Port" INTEGER DEFAULT 25;
ALTER TABLE "Setup" ADD COLUMN "POP Port" INTEGER DEFAULT 110;
ALTER TABLE "Setup" ADD COLUMN "EMail Security" INTEGER DEFAULT 1;
UPDATE "Setup" SET "SMTP Port" = 25, "POP Port" = 110, "EMail Security" = 1;
ALTER TABLE "EMails" ADD COLUMN "Message ID" TEXT;
