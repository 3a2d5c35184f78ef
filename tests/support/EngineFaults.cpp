#include "support/EngineFaults.h"

#include <sqlite3.h>

namespace {

void testFault(sqlite3_context *context, int, sqlite3_value **arguments)
{
    sqlite3_result_error(context, reinterpret_cast<const char *>(sqlite3_value_text(arguments[1])), -1);
    sqlite3_result_error_code(context, sqlite3_value_int(arguments[0]));
}

int addTestFault(sqlite3 *db, char **, const sqlite3_api_routines *)
{
    return sqlite3_create_function_v2(db, "tessoran_test_fault", 2, SQLITE_UTF8, nullptr, testFault, nullptr, nullptr,
                                      nullptr);
}

}  // namespace

void installSqliteTestFaults()
{
    // The engine calls every function it was given here for each connection it opens.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(addTestFault));
}
