-- Club database, schema version 3: the font of the terminal's information text (Setup "Player
-- Information") is kept with the Setup row, in the text form of the window toolkit's font
-- description (family, size, weight, style), so the terminal shows the text in the font chosen
-- on the "Info Screen" page. Empty: the terminal's own font.
ALTER TABLE "Setup" ADD COLUMN "Player Information Font" TEXT;
