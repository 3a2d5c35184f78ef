-- Club database, schema version 7: the mail runs of several stations.
-- EMails "Sending Station" and "Sending Since": the station whose send run holds the mail and
-- when it took it (both empty while nobody is sending it), so two stations sending at once never
-- deliver one mail twice. EMails "Message Digest": the SHA-256 of a received message as the
-- mailbox served it; a message on the server is deleted unstored only when a row holds the same
-- digest (a Message-ID alone is reused by some senders).
ALTER TABLE "EMails" ADD COLUMN "Sending Station" TEXT;
ALTER TABLE "EMails" ADD COLUMN "Sending Since" REAL;
ALTER TABLE "EMails" ADD COLUMN "Message Digest" TEXT;
