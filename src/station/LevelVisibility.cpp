/*
 * Builds a LevelVisibility for one level on a master or a slave. Tagged items compare their Tag
 * with the level, the Superuser items use isSuperuser, and Utilities, Maintenance and the test
 * panel also need a master. For example, level 2 on a slave shows Reports and Exit but hides
 * Configuration (Tag 1).
 */
#include "station/LevelVisibility.h"

LevelVisibility LevelVisibility::forLevel(int level, bool isMaster)
{
    const bool superuser = isSuperuser(level);

    LevelVisibility v;
    v.UserMenu = TagVisible(kUserMenuTag, level);
    v.ReportsMenu = TagVisible(kReportsMenuTag, level);
    v.ExportDataMenu = TagVisible(kExportDataMenuTag, level);
    v.BulkEMailMenu = TagVisible(kBulkEMailMenuTag, level);
    v.AboutMenu = TagVisible(kAboutMenuTag, level);
    v.ExitMenu = TagVisible(kExitMenuTag, level);
    v.UtilitiesMenu = isMaster && superuser;
    v.MaintenanceMenu = isMaster && superuser;

    v.CourtsPage = TagVisible(kCourtsPageTag, level);
    v.MembersPage = TagVisible(kMembersPageTag, level);
    v.ConfigurationPage = TagVisible(kConfigurationPageTag, level);
    v.DataFilesPage = TagVisible(kDataFilesPageTag, level);

    // Only level 0 may edit these; a Superuser at level 1 sees them read-only.
    v.ClubNameReadOnly = level > 0;
    v.NoOfCourtsReadOnly = level > 0;
    v.PinColumn = PinVisible(level);
    v.BookingsPage = superuser;
    v.TestExceptPanel = isMaster && superuser;
    return v;
}
