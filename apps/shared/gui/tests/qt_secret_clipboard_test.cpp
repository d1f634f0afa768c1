// The recovery secret on a real X clipboard: it goes out with the password
// manager hint, a guarded clear takes it away, and what was copied after it
// is never cleared.
#include "gui/qt_secret_clipboard.h"

#include "peer_env.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

namespace tolm {
namespace {

// The members are built before SetUp() runs, so its clear may already move the change count. The
// tests therefore compare counts with each other and never with fixed numbers.
class QtSecretClipboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
            // Where the peers are required, a missing X server must fail, since a skip would let
            // the run pass without testing the clipboard.
            if (test::peers_required())
                FAIL() << "no X server: Xvfb did not start";
            GTEST_SKIP() << "needs an X server (Xvfb)";
        }
        QGuiApplication::clipboard()->clear();
    }

    QClipboard *m_system = QGuiApplication::clipboard();
    QtSecretClipboard m_clipboard{QGuiApplication::clipboard()};
};

TEST_F(QtSecretClipboardTest, TheSecretGoesOutMarkedForPasswordManagers)
{
    const auto count = m_clipboard.copySecret(SecretText("AGE-SECRET-KEY-1ABC"));
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, m_clipboard.changeCount());
    EXPECT_TRUE(m_system->ownsClipboard());
    const QMimeData *data = m_system->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), "AGE-SECRET-KEY-1ABC");
    EXPECT_EQ(data->data(QtSecretClipboard::hintType), QByteArray("secret"));

    EXPECT_TRUE(m_clipboard.clearIfStillOurs(count));
    EXPECT_TRUE(m_system->text().isEmpty());
    // Clearing changes the clipboard too, so the count from the copy is now stale and a second
    // clear with it must do nothing.
    EXPECT_FALSE(m_clipboard.clearIfStillOurs(count)) << "the clear moved the count on";
}

TEST_F(QtSecretClipboardTest, WhatWasCopiedAfterTheSecretStays)
{
    const auto count = m_clipboard.copySecret(SecretText("AGE-SECRET-KEY-1ABC"));
    ASSERT_TRUE(count);
    // This goes straight to QClipboard, past the class under test, which learns of it only through
    // dataChanged.
    m_system->setText(QStringLiteral("a shopping list"));
    EXPECT_NE(m_clipboard.changeCount(), *count);
    EXPECT_FALSE(m_clipboard.clearIfStillOurs(count));
    EXPECT_EQ(m_system->text(), "a shopping list");
    // copySecret() returns nullopt for a copy that did not take, so there is nothing to clear.
    EXPECT_FALSE(m_clipboard.clearIfStillOurs(std::nullopt));
}

} // namespace
} // namespace tolm
