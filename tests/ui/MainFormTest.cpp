#include "app/ui/MainForm.h"

#include <QApplication>
#include <gtest/gtest.h>

TEST(MainForm, OpensAndClosesWithTheProgramTitle)
{
    QApplication::setApplicationDisplayName(QStringLiteral("Tessoran System"));
    MainForm form;
    form.show();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Tessoran System"));
    EXPECT_TRUE(form.close());
}
