// The Controls style is the program's choice: a style named in the
// environment (as a desktop or a user's profile may set it) changes nothing.
#include "program_style.h"

#include <QQuickStyle>
#include <QString>

#include <gtest/gtest.h>

namespace tolm::test {
namespace {

TEST(ProgramStyle, WinsOverTheStyleTheEnvironmentNames)
{
    qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
    useProgramStyle();
    EXPECT_EQ(QQuickStyle::name(), programStyleName());
    qunsetenv("QT_QUICK_CONTROLS_STYLE");
}

} // namespace
} // namespace tolm::test
