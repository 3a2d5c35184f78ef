#pragma once

#include "database/Levies.h"
#include "database/TariffPeriods.h"
#include "platform/DateTime.h"
#include "platform/IndexedArray.h"

#include <QString>
#include <optional>

// The configuration in memory: the Setup row, the courts, the tariff periods and the levy pay
// types, copied from their tables by the ConfigurationLoader and read by every subsystem instead of
// the tables. Field names are those of the configuration; the Setup column each one comes from is
// given beside it.
//
// Setup's doubles are held as 32-bit floats (costs computed from them round as they always have)
// and its short integers as 32-bit ints.

// The club's name, addresses, bank and mail settings.
struct TClubDetails {
    QString Customer;           // "CUSTOMER": the club's name
    QString WebAddress;         // "Web Address"
    QString EMailAddress;       // "EMail Address": the club's sender address
    QString BankName;           // "Bank Name"
    QString BankBranch;         // "Bank Branch"
    QString BankBranchCode;     // "Bank Branch Code"
    QString BankAccountNumber;  // "Bank Account Number"
    QString Address1;           // "ADDRESS1"
    QString Address2;           // "ADDRESS2"
    QString Code;               // "CODE"
    QString TelNumber;          // "TELNUMBER"
    QString FaxNumber;          // "FAXNUMBER"
    QString CellNumber;         // "CELLNUMBER"
    QString POBox1;             // "POBOX1"
    QString POBox2;             // "POBOX2"
    QString POCode;             // "POCODE"
    QString POPServer;          // "POP Server"
    QString SMTPServer;         // "SMTP Server"
    QString EmailUserName;      // "Email User Name"
    QString EmailUserPassword;  // "Email User Password"
    QString DialUpNetwork;      // "Dial Up Network"
    int SMTPPort = 25;          // "SMTP Port"
    int POPPort = 110;          // "POP Port"
    int EMailSecurity = 1;      // "EMail Security": 0 plain, 1 TLS when offered, 2 TLS required
};

// The Setup row in memory plus a few values of this station.
struct TParameters {
    int NoOfCourts = 0;                            // "NOOFCOURT"
    float CancelTime = 0;                          // "CANCELTIME", hours
    IndexedArray<int, 1, 7> DaysBook;              // "DAYSBOOK1".."DAYSBOOK7", by weekday, 1 = Sunday
    DateTime BDate;                                // "B_DATE"
    DateTime EDate;                                // "E_DATE"
    float PenalTime = 0;                           // "PENALTIME", hours
    bool Receipts = false;                         // "RECEIPTS"
    int OfficeBook = 0;                            // "OFFICEBOOK", days
    bool AutoNumber = false;                       // "AUTONUMBER"
    bool KeyPad = false;                           // "KEYPAD"
    bool Manual = false;                           // "MANUAL"
    bool TempSave = false;                         // "TEMPSAVE"
    int EndMonth = 0;                              // "ENDMONTH"
    int GameTime = 0;                              // "GAMETIME", minutes
    int MaxPeriod = 0;                             // "MAXPERIOD", minutes
    int DeadTime = 0;                              // "DEADTIME", minutes
    int AheadMin = 0;                              // "AHEADMIN", minutes
    float FlashTime = 0;                           // "FLASHTIME", seconds
    int CodeLength = 0;                            // "CODELENGTH", PIN digits
    QString BackPath;                              // "BACKPATH", "HH:MM" of the external application
    bool Partner = false;                          // "PARTNER"
    bool SplitCosts = false;                       // "SPLITCOSTS"
    float AccessTime = 0;                          // "ACCESSTIME", seconds
    bool AutoPIN = false;                          // "AUTOPIN"
    bool MultiSOT = false;                         // "MULTI_SOT": each court has its own slot starts
    int PerCheck = 0;                              // "PERCHECK", days
    float MonCharge = 0;                           // "MONCHARGE"
    bool ScanPCode = false;                        // "SCANPCODE"
    bool RebootFlag = false;                       // "REBOOTFLAG"
    float NightLight = 0;                          // "NIGHTLIGHT", seconds
    int LightSense = 0;                            // "LIGHTSENSE", option bits
    bool KeyEntry = false;                         // "KEYENTRY"
    LevyArray<QString> MiscDesc;                   // "MISCDESC1".."MISCDESC6": the levies' names
    LevyArray<bool> LevyProrata;                   // "PRORATA1".."PRORATA6"
    LevyArray<bool> LevyNew;                       // "NEW1".."NEW6"
    LevyArray<bool> LevyAnnual;                    // "ANNUAL1".."ANNUAL6"
    LevyArray<bool> LevyDiscount;                  // "DISCOUNT1".."DISCOUNT6"
    QString Remarks;                               // "REMARKS"
    QString Remarks1;                              // "REMARKS1"
    QString Remarks2;                              // "REMARKS2"
    IndexedArray<float, 1, 3> DiscountPercentage;  // "Discount Percentage 1".."3"
    IndexedArray<DateTime, 1, 3> DiscountDate;     // "Discount Date 1".."3"
    float MinimumSubsAmount = 0;                   // "Minimum Subs Amount"
    DateTime EndOfYearDate;                        // "End of Year Date"
    QString BackupDataPath;                        // "Backup Data Path"
    QString BackupServerName;                      // "Backup Server Name"
    int YearsOfDeletedData = 0;                    // "Years of Deleted Data"
    QString DefaultSaveDataPath;                   // "Default Save Data Path"
    bool SaveCompactDatabase = false;              // "Save Compact Database"
    int AvailableDaysOfData = 0;                   // "Available Days of Data"
    int MaxEMailsPerBatch = 0;                     // "Max eMails per Batch"
    int MaxAddressPerMail = 0;                     // "Max Address per Mail"
    bool UserPin = false;                          // "UserPin"
    TClubDetails ClubDetails;
    DateTime EndOfDayDate;        // "End of Day Date", whole days; 0 gives yesterday
    QString EMailTestAddress;     // "EMail Test Address"
    QString MemberKeyField;       // "Access Number" or "Mem_No" ("Use Access Number")
    QString StationName;          // this computer's name, upper case (not from Setup)
    QString CourtLights;          // this station's lights text (not from Setup)
    int DaysOfBackup = 0;         // "Days of Backup"
    bool OfficeLogon = false;     // False after every load; set by the terminal
    int MainLoopPeriod = 100;     // "Main Loop Period", ms; below 1 gives 100
    bool LogProgress = false;     // "Log Progress"
    bool AutoShareCosts = false;  // "Auto Share Costs"
    static constexpr float kDefaultInternetPaymentLimit = 10000;
    float InternetPaymentLimit =
        kDefaultInternetPaymentLimit;  // "Internet Payment Limit": the largest internet payment
    DateTime ExternalAppTime;          // time of day of the external application run
    DateTime ExternalAppDate;          // "PLAYERPORT" + 32000: the day of the last run
    bool OpponentLogon = false;        // bit 1 of "LIGHTSENSE"
};

// One court. Index in Courts = court number - 1.
struct TCourts {
    QString CourtDesc;  // "COURTDESC"
    // Tariffs by tariff period.
    PeriodArray<float> RatePMin;   // "RATEPMIN1".."RATEPMIN5", per minute
    PeriodArray<float> Booking;    // "BOOKING1".."BOOKING5"
    PeriodArray<float> Cancel;     // "CANCEL1".."CANCEL5"
    PeriodArray<float> Penalty;    // "PENALTY1".."PENALTY5"
    PeriodArray<float> MinCharge;  // "MINCHARGE1".."MINCHARGE5"
    PeriodArray<float> Visitor;    // "VISITOR1".."VISITOR5", per minute
    PeriodArray<float> IBooking;   // "IBOOKING1".."IBOOKING5"
    PeriodArray<float> ICancel;    // "ICANCEL1".."ICANCEL5"

    // --- Run-time fields, owned by the session check. A load resets them (except LightsOn) ---
    std::optional<qint64> UsageBookmark;    // key ("Id") of the court's running CourtUsage row; none = not known
    int BookingMemberNo = 0;                // member of a due confirmed booking; 0 = none
    int MemberNo = 0;                       // member of the running session; 0 = court free
    bool LightsOn = false;                  // requested state of the court's lights
    int SlotCode = -1;                      // tariff period of the current booking slot; -1 after loading
    std::optional<DateTime> NextSlotStart;  // start of the court's next booking slot; none = not known
    int NextSlotCode = -1;                  // its tariff period
    // --- end of the run-time fields ---

    // The tariff period of the slot that begins at or before `when`: the next slot's once its
    // start has come, whether or not the slot codes have been brought up to date since.
    int SlotCodeAt(DateTime when) const { return NextSlotStart && !(when < *NextSlotStart) ? NextSlotCode : SlotCode; }

    int RelayOutput = 0;      // "Relay Output": output bit, 0 = none
    int OverrideInput = 0;    // "Override Input": input bit, 0 = none
    QString ComputerName;     // "Computer Name", upper case: the station driving the relay
    int DefaultDuration = 0;  // "Default Duration", minutes (0 in the table gives GAMETIME)
    int NoOfOpponents = 1;    // "No Of Opponents", 0 to 3
    DateTime LoadTime;        // time of loading, then of each pass with a running session
};

// One tariff period (a PERIODS row).
struct TPeriods {
    QString Descript;  // "DESCRIPT"
    int Color = 0;     // "Color"
};

// The name of the tariff period `code`; `otherwise` for a code that is none (a restricted slot,
// no slot, an undefined period).
inline QString PeriodName(const PeriodArray<TPeriods> &periods, int code, const QString &otherwise = {})
{
    return IsTariffPeriod(code) ? periods[code].Descript : otherwise;
}

// A member field that carries a levy, with its pay type code.
struct TLevyFieldDetails {
    QString FieldName;  // PayType "FieldName", upper case
    int Code = 0;       // PayType "Code"
};
