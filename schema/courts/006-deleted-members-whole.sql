-- Club database, schema version 6: table Deleted keeps every field of a removed member. It gains
-- the visitor restrictions "ApplyVisitors1" to "ApplyVisitors5" of the member register, and its
-- "E_Mail_Adr" holds as many characters as the register's (200, up from 50; text columns carry no
-- size in the file, so only the dataset layer's size changes with this version).
ALTER TABLE "Deleted" ADD COLUMN "ApplyVisitors1" INTEGER;
ALTER TABLE "Deleted" ADD COLUMN "ApplyVisitors2" INTEGER;
ALTER TABLE "Deleted" ADD COLUMN "ApplyVisitors3" INTEGER;
ALTER TABLE "Deleted" ADD COLUMN "ApplyVisitors4" INTEGER;
ALTER TABLE "Deleted" ADD COLUMN "ApplyVisitors5" INTEGER;
