#include "app/Application.h"

#include <gtest/gtest.h>

TEST (ApplicationMode, NameVersionAndSingleInstance)
{
    Application app;
    EXPECT_EQ (app.getApplicationName(), "Flashwell by Oxbay");
    EXPECT_EQ (app.getApplicationVersion(), "2.0");
    EXPECT_FALSE (app.moreThanOneInstanceAllowed());
}
