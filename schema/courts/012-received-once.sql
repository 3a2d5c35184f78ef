-- Club database, schema version 12: a received message is stored once. EMails "Message Digest"
-- (the SHA-256 of a received message as the mailbox served it; empty for outgoing mails) becomes
-- unique, so two stations receiving from one mailbox at the same time cannot both store one
-- message: the write of the second is refused, and its run counts the message as stored already.
-- A message stored more than once before this step keeps its digest on its first row; every later
-- copy keeps its row, gives up the digest and says in its journal which row holds the message.
UPDATE "EMails" SET
    "Progress" = COALESCE("Progress", '') || 'Received twice: the same message as email [Id: '
        || (SELECT MIN(e."Id") FROM "EMails" e WHERE e."Message Digest" = "EMails"."Message Digest") || ']
',
    "Message Digest" = NULL
WHERE "Message Digest" IS NOT NULL
    AND "Id" > (SELECT MIN(e."Id") FROM "EMails" e WHERE e."Message Digest" = "EMails"."Message Digest");
CREATE UNIQUE INDEX "EMails.Message Digest" ON "EMails" ("Message Digest");
