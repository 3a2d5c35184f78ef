/*
 * Stores the process-wide report for unwired required hooks in an atomic pointer; reportUnwired
 * calls it at most once per hook.
 */
#include "platform/Hook.h"

#include <QtGlobal>

namespace {

std::atomic<UnwiredHookReport> g_report{nullptr};

}  // namespace

void setUnwiredHookReport(UnwiredHookReport report)
{
    g_report = report;
}

void warnUnwiredHook(const char *hookName)
{
    qWarning("Hook %s was called but nothing is wired to it: skipped", hookName);
}

namespace hook_detail {

void reportUnwired(const char *name, std::atomic<bool> &reported)
{
    const UnwiredHookReport report = g_report.load();
    // exchange sets the flag and returns its old value, so only the first empty call reports. With
    // no report set, the flag stays unset, so a report set later still hears of it.
    if (report && !reported.exchange(true))
        report(name);
}

}  // namespace hook_detail
