-- Club database, schema version 1: every table of the club database with its columns in the
-- order of the file. Column types: auto-increment -> INTEGER PRIMARY KEY AUTOINCREMENT;
-- long, short, yes/no -> INTEGER; double, date-time -> REAL (date-times are days since
-- 1899-12-30); text and memo -> TEXT (text sizes are enforced by the dataset layer).
-- Index names carry their table's name, since index names are unique per database; the
-- dataset layer maps a table's named index (for example "Date Order") to this index.

-- Member register ---------------------------------------------------------------------------

CREATE TABLE "CLUBLIST" (
    "Id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "Surname" TEXT,
    "First" TEXT,
    "Mem_No" REAL,
    "Address1" TEXT,
    "Address2" TEXT,
    "Suburb" TEXT,
    "City" TEXT,
    "Code" TEXT,
    "POAddress" TEXT,
    "Tel_Work" TEXT,
    "Tel_Home" TEXT,
    "Facsimile" TEXT,
    "CellPhone" TEXT,
    "E_Mail_Adr" TEXT,
    "BirthDate" REAL,
    "Sex" TEXT,
    "Type" TEXT,
    "MailList" TEXT,
    "MailName" TEXT,
    "EntryDate" REAL,
    "AcceptDate" REAL,
    "DelDate" REAL,
    "Occupation" TEXT,
    "Comments" TEXT,
    "Comments2" TEXT,
    "Labelbit" INTEGER,
    "LabelDate" REAL,
    "HardCopy" INTEGER,
    "Operator" INTEGER,
    "SubsOut" REAL,
    "PayOut" REAL,
    "PayMisc1" REAL,
    "PayMisc2" REAL,
    "PayMisc3" REAL,
    "PayMisc4" REAL,
    "PayMisc5" REAL,
    "PayMisc6" REAL,
    "InvMisc1" REAL,
    "InvMisc2" REAL,
    "InvMisc3" REAL,
    "InvMisc4" REAL,
    "InvMisc5" REAL,
    "InvMisc6" REAL,
    "Interest" REAL,
    "Amount" REAL,
    "DebitOrder" INTEGER,
    "PostDated" INTEGER,
    "S_Code" REAL,
    "RizoveCode" TEXT,
    "S_Credit" REAL,
    "S_Discount" REAL,
    "Max_Subs" REAL,
    "War_Credit" REAL,
    "Min_Credit" REAL,
    "Crt_Access" TEXT,
    "Blocked" INTEGER,
    "AutoLights" INTEGER,
    "BlockBook" INTEGER,
    "Monitor" INTEGER,
    "Rep_Inc" INTEGER,
    "Lab_Inc" INTEGER,
    "PayPerYear" INTEGER,
    "LastPay" REAL,
    "YearPay" INTEGER,
    "Access_1" INTEGER,
    "Access_2" INTEGER,
    "Access_3" INTEGER,
    "Access_4" INTEGER,
    "Access_5" INTEGER,
    "Book_1" INTEGER,
    "Book_2" INTEGER,
    "Book_3" INTEGER,
    "Book_4" INTEGER,
    "Book_5" INTEGER,
    "Week_1" INTEGER,
    "Week_2" INTEGER,
    "Week_3" INTEGER,
    "Week_4" INTEGER,
    "Week_5" INTEGER,
    "DaysBook1" INTEGER,
    "DaysBook2" INTEGER,
    "DaysBook3" INTEGER,
    "DaysBook4" INTEGER,
    "DaysBook5" INTEGER,
    "DaysBook6" INTEGER,
    "DaysBook7" INTEGER,
    "Access Number" INTEGER,
    "ApplyVisitors1" INTEGER,
    "ApplyVisitors2" INTEGER,
    "ApplyVisitors3" INTEGER,
    "ApplyVisitors4" INTEGER,
    "ApplyVisitors5" INTEGER
);
CREATE INDEX "CLUBLIST.Member Number" ON "CLUBLIST" ("Mem_No");

-- Removed members: the member register's columns without "ApplyVisitors1" to "ApplyVisitors5".
CREATE TABLE "Deleted" (
    "Id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "Surname" TEXT,
    "First" TEXT,
    "Mem_No" REAL,
    "Address1" TEXT,
    "Address2" TEXT,
    "Suburb" TEXT,
    "City" TEXT,
    "Code" TEXT,
    "POAddress" TEXT,
    "Tel_Work" TEXT,
    "Tel_Home" TEXT,
    "Facsimile" TEXT,
    "CellPhone" TEXT,
    "E_Mail_Adr" TEXT,
    "BirthDate" REAL,
    "Sex" TEXT,
    "Type" TEXT,
    "MailList" TEXT,
    "MailName" TEXT,
    "EntryDate" REAL,
    "AcceptDate" REAL,
    "DelDate" REAL,
    "Occupation" TEXT,
    "Comments" TEXT,
    "Comments2" TEXT,
    "Labelbit" INTEGER,
    "LabelDate" REAL,
    "HardCopy" INTEGER,
    "Operator" INTEGER,
    "SubsOut" REAL,
    "PayOut" REAL,
    "PayMisc1" REAL,
    "PayMisc2" REAL,
    "PayMisc3" REAL,
    "PayMisc4" REAL,
    "PayMisc5" REAL,
    "PayMisc6" REAL,
    "InvMisc1" REAL,
    "InvMisc2" REAL,
    "InvMisc3" REAL,
    "InvMisc4" REAL,
    "InvMisc5" REAL,
    "InvMisc6" REAL,
    "Interest" REAL,
    "Amount" REAL,
    "DebitOrder" INTEGER,
    "PostDated" INTEGER,
    "S_Code" REAL,
    "RizoveCode" TEXT,
    "S_Credit" REAL,
    "S_Discount" REAL,
    "Max_Subs" REAL,
    "War_Credit" REAL,
    "Min_Credit" REAL,
    "Crt_Access" TEXT,
    "Blocked" INTEGER,
    "AutoLights" INTEGER,
    "BlockBook" INTEGER,
    "Monitor" INTEGER,
    "Rep_Inc" INTEGER,
    "Lab_Inc" INTEGER,
    "PayPerYear" INTEGER,
    "LastPay" REAL,
    "YearPay" INTEGER,
    "Access_1" INTEGER,
    "Access_2" INTEGER,
    "Access_3" INTEGER,
    "Access_4" INTEGER,
    "Access_5" INTEGER,
    "Book_1" INTEGER,
    "Book_2" INTEGER,
    "Book_3" INTEGER,
    "Book_4" INTEGER,
    "Book_5" INTEGER,
    "Week_1" INTEGER,
    "Week_2" INTEGER,
    "Week_3" INTEGER,
    "Week_4" INTEGER,
    "Week_5" INTEGER,
    "DaysBook1" INTEGER,
    "DaysBook2" INTEGER,
    "DaysBook3" INTEGER,
    "DaysBook4" INTEGER,
    "DaysBook5" INTEGER,
    "DaysBook6" INTEGER,
    "DaysBook7" INTEGER,
    "Access Number" INTEGER
);
CREATE INDEX "Deleted.Surname First" ON "Deleted" ("Surname", "First");

CREATE TABLE "Categories" (
    "Id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "CodeDesc" TEXT,
    "TypeCode" TEXT,
    "SexCode" TEXT,
    "GenLevy1" REAL,
    "GenLevy2" REAL,
    "GenLevy3" REAL,
    "GenLevy4" REAL,
    "GenLevy5" REAL,
    "GenLevy6" REAL,
    "Max_Subs" REAL,
    "Min_Credit" REAL,
    "War_Credit" REAL,
    "Discount" REAL,
    "BlockBook" INTEGER,
    "AutoLights" INTEGER,
    "Rep_Inc" INTEGER,
    "Lab_Inc" INTEGER,
    "PayPerYear" INTEGER,
    "Crt_Access" TEXT,
    "Access_1" INTEGER,
    "Access_2" INTEGER,
    "Access_3" INTEGER,
    "Access_4" INTEGER,
    "Access_5" INTEGER,
    "Book_1" INTEGER,
    "Book_2" INTEGER,
    "Book_3" INTEGER,
    "Book_4" INTEGER,
    "Book_5" INTEGER,
    "Week_1" INTEGER,
    "Week_2" INTEGER,
    "Week_3" INTEGER,
    "Week_4" INTEGER,
    "Week_5" INTEGER,
    "DaysBook1" INTEGER,
    "DaysBook2" INTEGER,
    "DaysBook3" INTEGER,
    "DaysBook4" INTEGER,
    "DaysBook5" INTEGER,
    "DaysBook6" INTEGER,
    "DaysBook7" INTEGER,
    "ApplyVisitors1" INTEGER,
    "ApplyVisitors2" INTEGER,
    "ApplyVisitors3" INTEGER,
    "ApplyVisitors4" INTEGER,
    "ApplyVisitors5" INTEGER
);

-- Accounts, sessions, bookings and logs ---------------------------------------------------

CREATE TABLE "LightsAccount" (
    "Id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "Date" REAL,
    "Mem_No" REAL,
    "Name" TEXT,
    "Amount" REAL,
    "Balance" REAL,
    "Type" INTEGER,
    "User" TEXT,
    "Court" INTEGER,
    "Period" INTEGER,
    "Reversed" INTEGER
);
CREATE INDEX "LightsAccount.Id" ON "LightsAccount" ("Id");
CREATE INDEX "LightsAccount.Date Order" ON "LightsAccount" ("Date");

CREATE TABLE "SubsAccount" (
    "Id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "Date" REAL,
    "Mem_No" REAL,
    "Name" TEXT,
    "PreAmount" REAL,
    "PostAmount" REAL,
    "NettAmount" REAL,
    "Difference" REAL,
    "Type" INTEGER,
    "FieldName" TEXT,
    "Operator" TEXT
);
CREATE INDEX "SubsAccount.Date Order" ON "SubsAccount" ("Date");

-- PayType has no "Id" column: its index "Id" orders by the pay type code.
CREATE TABLE "PayType" (
    "Code" INTEGER,
    "Description" TEXT,
    "FieldName" TEXT
);
CREATE INDEX "PayType.Id" ON "PayType" ("Code");

-- The columns of the file come in this order; the session grid shows them in another.
CREATE TABLE "CourtUsage" (
    "Id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "Date" REAL,
    "Mem_No" REAL,
    "Court" INTEGER,
    "Charge" REAL,
    "Minutes" REAL,
    "Active" INTEGER,
    "Name" TEXT,
    "Auto" INTEGER,
    "Visitor" REAL,
    "Split" INTEGER,
    "End Date" REAL,
    "Period" INTEGER,
    "Visitor2" REAL,
    "Visitor3" REAL
);
CREATE INDEX "CourtUsage.Id" ON "CourtUsage" ("Id");
CREATE INDEX "CourtUsage.Date Order" ON "CourtUsage" ("Date");

CREATE TABLE "BOOKFILE" (
    "Id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "Date" REAL,
    "BookMade" REAL,
    "StartTime1" REAL,
    "StartTime2" REAL,
    "StartTime3" REAL,
    "StartTime4" REAL,
    "StartTime5" REAL,
    "StartTime6" REAL,
    "StartTime7" REAL,
    "StartTime8" REAL,
    "StartTime9" REAL,
    "StartTime10" REAL,
    "PlayerNo_1" REAL,
    "PlayerNo_2" REAL,
    "PlayerNo_3" REAL,
    "PlayerNo_4" REAL,
    "PlayerNo_5" REAL,
    "PlayerNo_6" REAL,
    "PlayerNo_7" REAL,
    "PlayerNo_8" REAL,
    "PlayerNo_9" REAL,
    "PlayerNo_10" REAL,
    "PlayName_1" TEXT,
    "PlayName_2" TEXT,
    "PlayName_3" TEXT,
    "PlayName_4" TEXT,
    "PlayName_5" TEXT,
    "PlayName_6" TEXT,
    "PlayName_7" TEXT,
    "PlayName_8" TEXT,
    "PlayName_9" TEXT,
    "PlayName_10" TEXT,
    "BookCode1" INTEGER,
    "BookCode2" INTEGER,
    "BookCode3" INTEGER,
    "BookCode4" INTEGER,
    "BookCode5" INTEGER,
    "BookCode6" INTEGER,
    "BookCode7" INTEGER,
    "BookCode8" INTEGER,
    "BookCode9" INTEGER,
    "BookCode10" INTEGER,
    "AutoCode1" INTEGER,
    "AutoCode2" INTEGER,
    "AutoCode3" INTEGER,
    "AutoCode4" INTEGER,
    "AutoCode5" INTEGER,
    "AutoCode6" INTEGER,
    "AutoCode7" INTEGER,
    "AutoCode8" INTEGER,
    "AutoCode9" INTEGER,
    "AutoCode10" INTEGER
);
-- The slots in time order (the tariff-period search seeks on it), and by date alone: the
-- slot check and the yearly archive find a day's rows through "Date Order".
CREATE INDEX "BOOKFILE.StartTime Order" ON "BOOKFILE" ("StartTime1");
CREATE INDEX "BOOKFILE.Date Order" ON "BOOKFILE" ("Date");

CREATE TABLE "BOOKTIME" (
    "Id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "Day Of Week" INTEGER,
    "StartTime1" REAL,
    "StartTime2" REAL,
    "StartTime3" REAL,
    "StartTime4" REAL,
    "StartTime5" REAL,
    "StartTime6" REAL,
    "StartTime7" REAL,
    "StartTime8" REAL,
    "StartTime9" REAL,
    "StartTime10" REAL,
    "CourtCode1" INTEGER,
    "CourtCode2" INTEGER,
    "CourtCode3" INTEGER,
    "CourtCode4" INTEGER,
    "CourtCode5" INTEGER,
    "CourtCode6" INTEGER,
    "CourtCode7" INTEGER,
    "CourtCode8" INTEGER,
    "CourtCode9" INTEGER,
    "CourtCode10" INTEGER
);
CREATE INDEX "BOOKTIME.DayOfWeek" ON "BOOKTIME" ("Day Of Week", "StartTime1");

CREATE TABLE "Events" (
    "Id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "Date" REAL,
    "Mem_No" REAL,
    "Name" TEXT,
    "Description" TEXT
);
CREATE INDEX "Events.Id" ON "Events" ("Id");
CREATE INDEX "Events.Date Order" ON "Events" ("Date");

CREATE TABLE "Logbook" (
    "Id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "Date" REAL,
    "Description" TEXT
);
CREATE INDEX "Logbook.Id" ON "Logbook" ("Id");

CREATE TABLE "CARDERR" (
    "Id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "Date" REAL,
    "CardString" TEXT,
    "Port" INTEGER,
    "Length" INTEGER,
    "SOT" INTEGER,
    "EOT" INTEGER,
    "Prior_EOT" INTEGER,
    "Number" REAL,
    "Reason" TEXT
);

CREATE TABLE "DownTime" (
    "Id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "Start Time" REAL,
    "End Time" REAL
);

-- Written by the outside internet booking service; this program only marks rows processed.
CREATE TABLE "InternetLog" (
    "Id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "Date" REAL,
    "Process_Date" REAL,
    "Mem_No" INTEGER,
    "Court" INTEGER,
    "Court_Date" REAL,
    "Activity" INTEGER,
    "Amount" REAL,
    "Description" TEXT,
    "Process_Id" INTEGER
);
CREATE INDEX "InternetLog.Date Order" ON "InternetLog" ("Date");

-- InternetType has no "Id" column: its index "Id" orders by the activity code.
CREATE TABLE "InternetType" (
    "Code" INTEGER,
    "Description" TEXT
);
CREATE INDEX "InternetType.Id" ON "InternetType" ("Code");

-- Configuration -----------------------------------------------------------------------------

CREATE TABLE "Setup" (
    "Id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "NOOFCOURT" INTEGER,
    "CANCELTIME" REAL,
    "DAYSBOOK1" INTEGER,
    "DAYSBOOK2" INTEGER,
    "DAYSBOOK3" INTEGER,
    "DAYSBOOK4" INTEGER,
    "DAYSBOOK5" INTEGER,
    "DAYSBOOK6" INTEGER,
    "DAYSBOOK7" INTEGER,
    "B_DATE" REAL,
    "E_DATE" REAL,
    "PENALTIME" REAL,
    "RECEIPTS" INTEGER,
    "OFFICEBOOK" INTEGER,
    "AUTONUMBER" INTEGER,
    "KEYPAD" INTEGER,
    "MANUAL" INTEGER,
    "TEMPSAVE" INTEGER,
    "ENDMONTH" INTEGER,
    "ADDRESS1" TEXT,
    "ADDRESS2" TEXT,
    "CODE" TEXT,
    "TELNUMBER" TEXT,
    "FAXNUMBER" TEXT,
    "CUSTOMER" TEXT,
    "POBOX1" TEXT,
    "POBOX2" TEXT,
    "POCODE" TEXT,
    "GAMETIME" INTEGER,
    "MAXPERIOD" INTEGER,
    "DEADTIME" INTEGER,
    "AHEADMIN" INTEGER,
    "FLASHTIME" REAL,
    "CODELENGTH" INTEGER,
    "BACKPATH" TEXT,
    "PARTNER" INTEGER,
    "SPLITCOSTS" INTEGER,
    "ACCESSTIME" REAL,
    "AUTOPIN" INTEGER,
    "MULTI_SOT" INTEGER,
    "PLAYERPORT" INTEGER,
    "PERCHECK" INTEGER,
    "MONCHARGE" REAL,
    "SCANPCODE" INTEGER,
    "REBOOTFLAG" INTEGER,
    "NIGHTLIGHT" REAL,
    "LIGHTSENSE" INTEGER,
    "KEYENTRY" INTEGER,
    "MISCDESC1" TEXT,
    "MISCDESC2" TEXT,
    "MISCDESC3" TEXT,
    "MISCDESC4" TEXT,
    "MISCDESC5" TEXT,
    "MISCDESC6" TEXT,
    "REMARKS" TEXT,
    "REMARKS1" TEXT,
    "REMARKS2" TEXT,
    "PRORATA1" INTEGER,
    "PRORATA2" INTEGER,
    "PRORATA3" INTEGER,
    "PRORATA4" INTEGER,
    "PRORATA5" INTEGER,
    "PRORATA6" INTEGER,
    "NEW1" INTEGER,
    "NEW2" INTEGER,
    "NEW3" INTEGER,
    "NEW4" INTEGER,
    "NEW5" INTEGER,
    "NEW6" INTEGER,
    "ANNUAL1" INTEGER,
    "ANNUAL2" INTEGER,
    "ANNUAL3" INTEGER,
    "ANNUAL4" INTEGER,
    "ANNUAL5" INTEGER,
    "ANNUAL6" INTEGER,
    "DISCOUNT1" INTEGER,
    "DISCOUNT2" INTEGER,
    "DISCOUNT3" INTEGER,
    "DISCOUNT4" INTEGER,
    "DISCOUNT5" INTEGER,
    "DISCOUNT6" INTEGER,
    "Discount Percentage 1" REAL,
    "Discount Percentage 2" REAL,
    "Discount Percentage 3" REAL,
    "Discount Date 1" REAL,
    "Discount Date 2" REAL,
    "Discount Date 3" REAL,
    "Minimum Subs Amount" REAL,
    "End of Year Date" REAL,
    "Backup Data Path" TEXT,
    "Backup Server Name" TEXT,
    "Years of Deleted Data" INTEGER,
    "Default Save Data Path" TEXT,
    "Save Compact Database" INTEGER,
    "Available Days of Data" INTEGER,
    "EMail Address" TEXT,
    "Bank Name" TEXT,
    "Bank Branch" TEXT,
    "Bank Branch Code" TEXT,
    "Bank Account Number" TEXT,
    "Web Address" TEXT,
    "POP Server" TEXT,
    "SMTP Server" TEXT,
    "Email User Name" TEXT,
    "Email User Password" TEXT,
    "Dial Up Network" TEXT,
    "Max eMails per Batch" INTEGER,
    "UserPin" INTEGER,
    "Saved Date Time" REAL,
    "Player Information" TEXT,
    "Player Information Color" INTEGER,
    "End of Day Date" REAL,
    "End of Month Day" INTEGER,
    "WinLock Active" INTEGER,
    "Front Application" INTEGER,
    "Margin Top" INTEGER,
    "Margin Left" INTEGER,
    "Column Space" REAL,
    "Columns" INTEGER,
    "Label Height" REAL,
    "EMail Test Address" TEXT,
    "EMail Footer" TEXT,
    "CELLNUMBER" TEXT,
    "Use Access Number" INTEGER,
    "Days of Backup" INTEGER,
    "Bookings per Week 1" INTEGER,
    "Bookings per Week 2" INTEGER,
    "Bookings per Week 3" INTEGER,
    "Bookings per Week 4" INTEGER,
    "Bookings per Week 5" INTEGER,
    "Main Loop Period" INTEGER,
    "Max Address per Mail" INTEGER,
    "Log Progress" INTEGER,
    "External Application" TEXT,
    "Auto Share Costs" INTEGER
);

CREATE TABLE "Shutdown" (
    "Id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "Remote Shutdown" INTEGER
);

CREATE TABLE "COURTS" (
    "Id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "COURTDESC" TEXT,
    "RATEPMIN1" REAL,
    "RATEPMIN2" REAL,
    "RATEPMIN3" REAL,
    "RATEPMIN4" REAL,
    "RATEPMIN5" REAL,
    "BOOKING1" REAL,
    "BOOKING2" REAL,
    "BOOKING3" REAL,
    "BOOKING4" REAL,
    "BOOKING5" REAL,
    "CANCEL1" REAL,
    "CANCEL2" REAL,
    "CANCEL3" REAL,
    "CANCEL4" REAL,
    "CANCEL5" REAL,
    "PENALTY1" REAL,
    "PENALTY2" REAL,
    "PENALTY3" REAL,
    "PENALTY4" REAL,
    "PENALTY5" REAL,
    "MINCHARGE1" REAL,
    "MINCHARGE2" REAL,
    "MINCHARGE3" REAL,
    "MINCHARGE4" REAL,
    "MINCHARGE5" REAL,
    "VISITOR1" REAL,
    "VISITOR2" REAL,
    "VISITOR3" REAL,
    "VISITOR4" REAL,
    "VISITOR5" REAL,
    "Relay Output" INTEGER,
    "Override Input" INTEGER,
    "Computer Name" TEXT,
    "Default Duration" INTEGER,
    "No Of Opponents" INTEGER,
    "IBOOKING1" REAL,
    "IBOOKING2" REAL,
    "IBOOKING3" REAL,
    "IBOOKING4" REAL,
    "IBOOKING5" REAL,
    "ICANCEL1" REAL,
    "ICANCEL2" REAL,
    "ICANCEL3" REAL,
    "ICANCEL4" REAL,
    "ICANCEL5" REAL
);

CREATE TABLE "PERIODS" (
    "Id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "DESCRIPT" TEXT,
    "Color" INTEGER
);

CREATE TABLE "TIMERS" (
    "Id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "TIME_1_ON" TEXT,
    "TIME_1_OFF" TEXT,
    "TIME_2_ON" TEXT,
    "TIME_2_OFF" TEXT,
    "TIME_3_ON" TEXT,
    "TIME_3_OFF" TEXT,
    "TIME_4_ON" TEXT,
    "TIME_4_OFF" TEXT,
    "ACCESS_ON" TEXT,
    "ACCESS_OFF" TEXT,
    "BELL_ON" TEXT,
    "BELL_OFF" TEXT,
    "NIGHT_ON" TEXT,
    "NIGHT_OFF" TEXT
);

CREATE TABLE "INPUTS" (
    "Id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "BIT" INTEGER,
    "User Description" TEXT,
    "Computer Name" TEXT,
    "Assigned" INTEGER
);

CREATE TABLE "OUTPUTS" (
    "Id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "BIT" INTEGER,
    "User Description" TEXT,
    "Computer Name" TEXT,
    "Assigned" INTEGER
);

CREATE TABLE "KEYPADS" (
    "Id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "CODE_0" INTEGER,
    "CODE_1" INTEGER,
    "CODE_2" INTEGER,
    "CODE_3" INTEGER,
    "CODE_4" INTEGER,
    "CODE_5" INTEGER,
    "CODE_6" INTEGER,
    "CODE_7" INTEGER,
    "CODE_8" INTEGER,
    "CODE_9" INTEGER,
    "CODE_DOT" INTEGER,
    "CODE_ENT" INTEGER,
    "CODE_CLR" INTEGER,
    "CODE_A" INTEGER,
    "CODE_B" INTEGER,
    "CODE_C" INTEGER,
    "Computer Name" TEXT,
    "Assigned" INTEGER
);

CREATE TABLE "RS232" (
    "Id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "BAUD" REAL,
    "PARITY" TEXT,
    "DATABITS" INTEGER,
    "STOPBITS" INTEGER,
    "COMM NUMBER" INTEGER,
    "Assigned" INTEGER,
    "Computer Name" TEXT
);

CREATE TABLE "CARDSET" (
    "Id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "CODEBAR" INTEGER,
    "EXPECTLEN" INTEGER,
    "NUMSTART" INTEGER,
    "NUMLENGTH" INTEGER,
    "NAMESTART" INTEGER,
    "NAMELENGTH" INTEGER,
    "TYPESTART" INTEGER,
    "TYPELENGTH" INTEGER,
    "SOT" INTEGER,
    "EOT" INTEGER,
    "EOT_ONE" INTEGER,
    "MEMOFFSET" REAL
);

CREATE TABLE "OPERATOR" (
    "Id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "PASSWORD" TEXT,
    "NAME" TEXT,
    "LEVEL" INTEGER,
    "TIMEOUT" INTEGER,
    "WinLocked" INTEGER
);

CREATE TABLE "Output Types" (
    "Id" INTEGER,
    "Description" TEXT
);

CREATE TABLE "Input Types" (
    "Id" INTEGER,
    "Description" TEXT
);

CREATE TABLE "Keypad Types" (
    "Id" INTEGER,
    "Description" TEXT
);

CREATE TABLE "Tables" (
    "Id" INTEGER,
    "Description" TEXT,
    "Last Modified" REAL
);

-- User-defined reports and mail ---------------------------------------------------------------

CREATE TABLE "Reports" (
    "Id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "Description" TEXT,
    "Comments" TEXT,
    "Include Deleted" INTEGER,
    "Orientation" TEXT,
    "Columns" INTEGER,
    "Database" INTEGER,
    "Include Counter" INTEGER,
    "Row Height" INTEGER,
    "Column Spacing" INTEGER,
    "Row Seperator" INTEGER,
    "Composite Export" INTEGER
);

CREATE TABLE "Report Fields" (
    "Id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "Report Id" INTEGER,
    "Field Id" INTEGER,
    "Left" INTEGER,
    "Width" INTEGER,
    "Total" INTEGER,
    "Sorted" INTEGER,
    "Alignment" TEXT,
    "Precision" INTEGER
);

CREATE TABLE "Report Criteria" (
    "Id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "Report Id" INTEGER,
    "Field Id" INTEGER,
    "Operator" TEXT,
    "Value" TEXT,
    "Logic" TEXT
);

CREATE TABLE "Database Fields" (
    "Id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "Field Name" TEXT,
    "Field Description" TEXT,
    "Default Width" INTEGER,
    "Default Alignment" TEXT,
    "Export" INTEGER,
    "Checked" INTEGER,
    "Database" INTEGER,
    "Default Precision" INTEGER,
    "Field Type" INTEGER,
    "Field Id" INTEGER
);

CREATE TABLE "EMails" (
    "Id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "Mem_No" INTEGER,
    "Contents" TEXT,
    "Created" REAL,
    "Sent" REAL,
    "Progress" TEXT,
    "Outgoing" INTEGER,
    "Attachments" TEXT,
    "From Address" TEXT,
    "To Address" TEXT,
    "Subject" TEXT
);
CREATE INDEX "EMails.Id" ON "EMails" ("Id");

CREATE TABLE "GeneralEMails" (
    "Id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "Subject" TEXT,
    "Contents" TEXT,
    "Sent" REAL,
    "Send Criteria" TEXT,
    "Attachments" TEXT
);
