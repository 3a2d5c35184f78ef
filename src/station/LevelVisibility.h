#pragma once

// What the main window offers at one user level (TUserLevel: lower is more powerful) on a master
// or a slave: the top-level menu items, the main pages, the configuration's two level-0 fields,
// the members grid's PIN column, the data browser's Bookings page and the exception test panel.
// Each member is named after the component it decides; the main window applies a whole value at
// every change of operator (UserLevels::SetPasswordLevels through UserLevelView).
//
// Menu items and main pages carry a Tag and are shown when the Tag is at least the level. The
// Utilities and Maintenance menus, the exception test panel, the PIN column and the Bookings page
// are shown only at levels 0 and 1, the first three only on the master.
struct LevelVisibility {
    // --- the Tags of the top-level menu items and the main pages ---
    static constexpr int kUserMenuTag = 3;
    static constexpr int kReportsMenuTag = 2;
    static constexpr int kExportDataMenuTag = 2;
    static constexpr int kBulkEMailMenuTag = 2;
    static constexpr int kAboutMenuTag = 2;
    static constexpr int kExitMenuTag = 2;
    static constexpr int kUtilitiesMenuTag = 0;    // then decided by level and station
    static constexpr int kMaintenanceMenuTag = 0;  // likewise
    static constexpr int kCourtsPageTag = 3;
    static constexpr int kMembersPageTag = 3;
    static constexpr int kConfigurationPageTag = 1;
    static constexpr int kDataFilesPageTag = 1;
    // The members grid's PIN column.
    static constexpr const char *kPinField = "S_Code";

    // --- top-level menu items: visible ---
    bool UserMenu = false;  // "User": the operator log-in
    bool ReportsMenu = false;
    bool ExportDataMenu = false;  // "&Export Data"
    bool BulkEMailMenu = false;
    bool UtilitiesMenu = false;
    bool MaintenanceMenu = false;
    bool AboutMenu = false;
    bool ExitMenu = false;

    // --- main pages: visible ---
    bool CourtsPage = false;
    bool MembersPage = false;
    bool ConfigurationPage = false;
    bool DataFilesPage = false;

    // --- inside the pages ---
    bool ClubNameReadOnly = true;    // the club's name on the configuration's "Details" page
    bool NoOfCourtsReadOnly = true;  // the number of courts ("NOOFCOURT")
    bool PinColumn = false;          // "S_Code" of the members grid: visible
    bool BookingsPage = false;       // the data browser's "Bookings" page: visible
    bool TestExceptPanel = false;    // the exception test panel: visible

    bool operator==(const LevelVisibility &) const = default;

    // Everything for a user level on a master (isMaster) or a slave.
    // The rights of the Superuser and above: levels 0 and 1 only (-1, the password dialog open,
    // and -10, the program closing, are not operators).
    static bool isSuperuser(int level) { return level == 0 || level == 1; }
    static LevelVisibility forLevel(int level, bool isMaster);

    // A menu item or page with this Tag is shown at this level.
    static constexpr bool TagVisible(int tag, int level) { return tag >= level; }
    // The PIN ("S_Code") is shown at this level: in the members grid, the member form and the
    // exports alike.
    static constexpr bool PinVisible(int level) { return level == 0 || level == 1; }
};
