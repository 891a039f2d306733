// The explorer's changes: a change marks its folder for the next refresh and is not heard
// again until that refresh takes it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "tests/support/EventLoopWait.h"
#include "tests/support/TempDir.h"
#include "ui/ExplorerRefresh.h"

namespace {

using testsupport::WaitInEventLoop;

void Touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

class ExplorerRefresh : public ::testing::Test {
protected:
    void SetUp() override {
        Shown = QString::fromStdString(Root.File("shown"));
        Other = QString::fromStdString(Root.File("other"));
        ASSERT_TRUE(QDir().mkpath(Shown));
        ASSERT_TRUE(QDir().mkpath(Other));
    }

    testsupport::TTempDir Root;
    QString Shown;
    QString Other;
};

TEST_F(ExplorerRefresh, AChangeMarksItsFolderUntilTheRefreshTakesIt) {
    TExplorerRefresh refresh;
    refresh.SetFolders({Shown, Other});
    EXPECT_FALSE(refresh.IsPending());

    Touch(Shown + QStringLiteral("/one"));
    ASSERT_TRUE(WaitInEventLoop([&] { return refresh.IsPending(); }));
    // More changes of the same folder tell nothing new.
    for (int i = 0; i < 20; ++i)
        Touch(Shown + QStringLiteral("/more%1").arg(i));
    WaitInEventLoop([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(refresh.TakeChanged(), QStringList{Shown});
    EXPECT_FALSE(refresh.IsPending());

    // Taken, the folder is heard again.
    Touch(Shown + QStringLiteral("/two"));
    ASSERT_TRUE(WaitInEventLoop([&] { return refresh.IsPending(); }));
    EXPECT_EQ(refresh.TakeChanged(), QStringList{Shown});
}

TEST_F(ExplorerRefresh, OnlyTheFoldersShownAreRefreshed) {
    TExplorerRefresh refresh;
    refresh.SetFolders({Shown});
    refresh.MarkChanged(Other);
    EXPECT_FALSE(refresh.IsPending());

    // A folder that is no longer shown by the time of the refresh is not read again.
    refresh.MarkChanged(Shown);
    refresh.SetFolders({Other});
    EXPECT_EQ(refresh.TakeChanged(), QStringList{});
    Touch(Other + QStringLiteral("/one"));
    ASSERT_TRUE(WaitInEventLoop([&] { return refresh.IsPending(); }));

    refresh.SetFolders({Shown, Other});
    refresh.MarkAllChanged();
    QStringList all = refresh.TakeChanged();
    all.sort();
    QStringList expected{Shown, Other};
    expected.sort();
    EXPECT_EQ(all, expected);
}

} // namespace
