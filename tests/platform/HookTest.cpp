// The hooks of the parts' Hooks structs and the wiring that sets and takes them back.

#include "platform/Hook.h"
#include "platform/Wiring.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace {

// The hook names given to the report function, in the order they were reported; Reports clears it.
QStringList g_reported;

void recordReport(const char *hookName)
{
    g_reported << QString::fromLatin1(hookName);
}

// Installs recordReport as the unwired-hook report for one test's scope and removes it at the end,
// so tests that run later report nothing.
struct Reports {
    Reports()
    {
        g_reported.clear();
        setUnwiredHookReport(recordReport);
    }
    ~Reports() { setUnwiredHookReport(nullptr); }
};

struct Panel {
    int shown = 0;
};

// Add and BusyPanel are required and Combine and Refresh optional; all() lists them in declaration
// order, so std::get<3> is BusyPanel.
struct SampleHooks {
    Hook<int(int a, int b)> Add{"Add"};
    Hook<int(int a, int b)> Combine{"Combine", HookUse::Optional};
    Hook<void()> Refresh{"Refresh", HookUse::Optional};
    Hook<Panel *> BusyPanel{"BusyPanel"};
    auto all() { return listHooks(*this, Add, Combine, Refresh, BusyPanel); }
};

TEST(HookTest, ACallReachesItsFunctionAndAnEmptyRequiredHookIsReportedOnceByName)
{
    Reports reports;
    SampleHooks hooks;
    // An unwired hook returns a default value, 0 here. Only the required Add is reported; calling
    // the optional Refresh adds nothing to the list.
    EXPECT_EQ(hooks.Add(2, 3), 0);
    EXPECT_FALSE(hooks.Add.wired());
    hooks.Refresh();
    EXPECT_FALSE(hooks.Refresh.wired());
    EXPECT_EQ(g_reported, QStringList{QStringLiteral("Add")});

    hooks.Add = [](int a, int b) { return a + b; };
    EXPECT_EQ(hooks.Add(2, 3), 5);
    EXPECT_TRUE(hooks.Add.wired());
    // Calling a wired hook reports nothing, so the list still holds only the earlier "Add".
    EXPECT_EQ(g_reported.size(), 1);

    // Without a report set (the setup program, the tests' stations) nothing is told.
    setUnwiredHookReport(nullptr);
    // A fresh instance whose required Add is unwired, called after the report was removed, leaves
    // the list at one entry.
    SampleHooks other;
    other.Add(1, 1);
    EXPECT_EQ(g_reported.size(), 1);
}

TEST(HookTest, AssigningTakesTheFunctionOnlyAndEmptyingKeepsTheDeclarations)
{
    SampleHooks a;
    SampleHooks b;
    Panel panel;
    b.Add = [](int x, int y) { return x * y; };
    b.BusyPanel = &panel;

    // Copying the whole struct carries over both the functions and the pointer values.
    a = b;
    EXPECT_EQ(a.Add(3, 4), 12);
    EXPECT_EQ(a.BusyPanel, &panel);
    a.Combine = b.Add;  // a hook of another name: only the function comes along
    EXPECT_EQ(a.Combine(3, 4), 12);
    // The target keeps its own name and optional flag, not those of b.Add.
    EXPECT_STREQ(a.Combine.name(), "Combine");
    EXPECT_TRUE(a.Combine.optional());

    // Assigning an empty struct clears every function and pointer, but each hook keeps its name
    // and its required or optional use.
    a = {};
    EXPECT_FALSE(a.Add);
    EXPECT_EQ(a.BusyPanel, nullptr);
    EXPECT_STREQ(a.Add.name(), "Add");
    EXPECT_FALSE(a.Add.optional());
    EXPECT_STREQ(std::get<3>(a.all()).name(), "BusyPanel");
}

TEST(HookTest, AWiringTakesBackWhatItSetTheLastFirst)
{
    SampleHooks hooks;
    // Wired below with no Wiring, so its Refresh is still set after the scope ends.
    SampleHooks kept;
    std::function<void()> plain;
    Panel panel;
    QStringList undone;
    {
        // Everything set through this Wiring is undone when it is destroyed at the closing brace,
        // the last set first, and onUnwire callbacks run in their place in that order.
        Wiring wiring;
        wiring.set(hooks.Add, [](int a, int b) { return a - b; });
        wiring.set(hooks.BusyPanel, &panel);
        wiring.set(plain, [] {});
        // Recorded after plain was set, so on unwinding it runs before plain is emptied.
        wiring.onUnwire([&] { undone << (plain ? QStringLiteral("plain still set") : QStringLiteral("plain empty")); });
        wire(&wiring, hooks.Refresh, [] {});
        wire(nullptr, kept.Refresh, [] {});  // no wiring: set for good
        EXPECT_EQ(hooks.Add(5, 2), 3);
        EXPECT_EQ(hooks.BusyPanel, &panel);
    }
    // The call recorded after `plain` was set ran before `plain` was emptied.
    EXPECT_EQ(undone, QStringList{QStringLiteral("plain still set")});
    // Hooks, the pointer and the plain std::function set through the wiring are all empty again.
    EXPECT_FALSE(hooks.Add);
    EXPECT_EQ(hooks.BusyPanel, nullptr);
    EXPECT_FALSE(plain);
    EXPECT_FALSE(hooks.Refresh);
    EXPECT_TRUE(kept.Refresh);
}

}  // namespace
