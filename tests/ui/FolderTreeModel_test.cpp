// The explorer's folder tree: its two tops, listings off the UI thread, and new listings that
// change only the rows that changed.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include <QDir>
#include <QIcon>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include "tests/support/EventLoopWait.h"
#include "tests/support/TempDir.h"
#include "ui/FolderTreeModel.h"

namespace {

using testsupport::WaitInEventLoop;

// Each test builds its folders under a home folder inside a temporary root and hands that home to
// the model.
class FolderTree : public ::testing::Test {
protected:
    void SetUp() override {
        Home = QString::fromStdString(Root.File("home"));
        ASSERT_TRUE(QDir().mkpath(Home));
    }

    QString InHome(const QString& relative) const { return Home + QLatin1Char('/') + relative; }
    void MakeFolders(std::initializer_list<const char*> relatives) {
        for (const char* relative : relatives)
            ASSERT_TRUE(QDir().mkpath(InHome(QString::fromLatin1(relative))));
    }
    // Collects the display names of the listed children under one index, in row order.
    static std::vector<std::string> Names(const TFolderTreeModel& model, const QModelIndex& at) {
        std::vector<std::string> names;
        for (int row = 0; row < model.rowCount(at); ++row)
            names.push_back(model.index(row, 0, at).data().toString().toStdString());
        return names;
    }
    // Lists the folder and waits until its listing is in.
    static void List(TFolderTreeModel& model, const QString& path) {
        const QModelIndex at = model.IndexOf(path);
        ASSERT_TRUE(at.isValid());
        if (model.canFetchMore(at))
            model.fetchMore(at);
        else
            model.Relist({path});
        ASSERT_TRUE(WaitInEventLoop([&] { return model.IsListed(path); }));
    }

    testsupport::TTempDir Root;
    QString Home;
};

TEST_F(FolderTree, TheTopsAreTheHomeFolderAndTheRoot) {
    TFolderTreeModel model(nullptr, Home);
    // Two top rows: the home folder, shown by its own name, and the root "/".
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("home"));
    EXPECT_EQ(model.FilePath(model.index(0, 0)), Home);
    EXPECT_EQ(model.index(1, 0).data().toString(), QStringLiteral("/"));
    EXPECT_EQ(model.FilePath(model.index(1, 0)), QStringLiteral("/"));
    // Each top row has an icon.
    for (int row = 0; row < 2; ++row)
        EXPECT_FALSE(model.index(row, 0).data(Qt::DecorationRole).value<QIcon>().isNull());

    // A home folder that is the root itself is shown once.
    TFolderTreeModel rootOnly(nullptr, QStringLiteral("/"));
    EXPECT_EQ(rootOnly.rowCount(), 1);
}

TEST_F(FolderTree, AFolderIsListedWithoutItsHiddenFoldersAndFiles) {
    MakeFolders({"b", "a", ".hidden", "a/inner"});
    QFile file(InHome(QStringLiteral("file.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    TFolderTreeModel model(nullptr, Home);
    const QModelIndex home = model.index(0, 0);
    // Before a listing, hasChildren is true, since the folder may hold folders.
    EXPECT_TRUE(model.hasChildren(home)) << "not listed yet: it may hold folders";

    List(model, Home);
    // The hidden folder and the file are left out, and a and b are sorted.
    EXPECT_EQ(Names(model, home), (std::vector<std::string>{"a", "b"}));
    List(model, InHome(QStringLiteral("b")));
    // b holds nothing, so it has no children once listed; a holds inner.
    EXPECT_FALSE(model.hasChildren(model.IndexOf(InHome(QStringLiteral("b")))));
    List(model, InHome(QStringLiteral("a")));
    EXPECT_TRUE(model.hasChildren(model.IndexOf(InHome(QStringLiteral("a")))));
}

TEST_F(FolderTree, FoldersAreInNaturalOrderWithoutRegardToCase) {
    MakeFolders({"take10", "take9", "Take2", "beta", "Alpha"});
    TFolderTreeModel model(nullptr, Home);
    List(model, Home);
    // Case is ignored and digits compare by value, so take9 comes before take10 and Take2 before
    // both.
    EXPECT_EQ(Names(model, model.index(0, 0)),
              (std::vector<std::string>{"Alpha", "beta", "Take2", "take9", "take10"}));
}

// Rows that stayed keep their items; only the new and the gone rows are inserted and removed.
TEST_F(FolderTree, ANewListingInsertsAndRemovesOnlyTheRowsThatChanged) {
    MakeFolders({"a", "c", "e"});
    TFolderTreeModel model(nullptr, Home);
    List(model, Home);
    const QModelIndex home = model.index(0, 0);
    // Persistent indexes to a and c check that these items stay and follow their rows.
    const QPersistentModelIndex a = model.index(0, 0, home);
    const QPersistentModelIndex c = model.index(1, 0, home);
    // Spies on all four kinds of change, so that a reset or relayout would show up as well.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy laidOut(&model, &QAbstractItemModel::layoutChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    MakeFolders({"b", "d"});
    ASSERT_TRUE(QDir(InHome(QStringLiteral("e"))).removeRecursively());
    List(model, Home);

    EXPECT_EQ(Names(model, home), (std::vector<std::string>{"a", "b", "c", "d"}));
    ASSERT_EQ(removed.size(), 1);
    // e is removed from its old row 2, leaving a, c; b goes in at row 1, giving a, b, c; then d at
    // row 3, giving a, b, c, d.
    EXPECT_EQ(removed[0][1].toInt(), 2); // e
    ASSERT_EQ(inserted.size(), 2);
    EXPECT_EQ(inserted[0][1].toInt(), 1); // b
    EXPECT_EQ(inserted[1][1].toInt(), 3); // d
    EXPECT_EQ(laidOut.size(), 0);
    EXPECT_EQ(reset.size(), 0);
    EXPECT_EQ(a.data().toString(), QStringLiteral("a"));
    EXPECT_EQ(c.data().toString(), QStringLiteral("c"));
    // c keeps its item and moved from row 1 to row 2.
    EXPECT_EQ(c.row(), 2);

    // A listing that finds the same folders changes no row.
    inserted.clear();
    removed.clear();
    List(model, Home);
    EXPECT_EQ(inserted.size() + removed.size(), 0);
}

// The way to the current folder stays in the tree, a hidden folder on it included, until the
// current folder is elsewhere.
TEST_F(FolderTree, TheFoldersOnTheWayToTheCurrentOneStay) {
    MakeFolders({"a", ".config/inner"});
    const QString inner = InHome(QStringLiteral(".config/inner"));
    TFolderTreeModel model(nullptr, Home);
    // Setting a current folder under the hidden .config makes IndexOf find it at once, two levels
    // under home.
    model.SetCurrentFolder(inner);
    const QModelIndex at = model.IndexOf(inner);
    ASSERT_TRUE(at.isValid());
    EXPECT_EQ(model.FilePath(at), inner);
    EXPECT_EQ(model.FilePath(at.parent().parent()), Home);
    ASSERT_TRUE(WaitInEventLoop([&] { return model.IsListed(Home); }));
    // Once home is listed, .config is kept beside a because it lies on the way to the current
    // folder.
    EXPECT_EQ(Names(model, model.index(0, 0)), (std::vector<std::string>{".config", "a"}));
    EXPECT_TRUE(QPersistentModelIndex(model.IndexOf(inner)).isValid());

    // With the current folder moved to a, the next listing leaves .config out again.
    model.SetCurrentFolder(InHome(QStringLiteral("a")));
    List(model, Home);
    EXPECT_EQ(Names(model, model.index(0, 0)), (std::vector<std::string>{"a"}));
}

TEST_F(FolderTree, AFolderOutsideTheHomeFolderIsFoundUnderTheRoot) {
    const QString other = QString::fromStdString(Root.File("other/deeper"));
    ASSERT_TRUE(QDir().mkpath(other));
    TFolderTreeModel model(nullptr, Home);
    QModelIndex at = model.IndexOf(other);
    ASSERT_TRUE(at.isValid());
    EXPECT_EQ(model.FilePath(at), other);
    // Climbs to the top row above the found index, which must be the root.
    while (at.parent().isValid())
        at = at.parent();
    EXPECT_EQ(model.FilePath(at), QStringLiteral("/"));
    // A relative path matches no row.
    EXPECT_FALSE(model.IndexOf(QStringLiteral("relative/path")).isValid());
}

// A listed folder that is gone shows nothing inside when it is listed again.
TEST_F(FolderTree, AFolderThatIsGoneIsListedEmpty) {
    MakeFolders({"gone/a", "gone/b"});
    const QString gone = InHome(QStringLiteral("gone"));
    TFolderTreeModel model(nullptr, Home);
    List(model, gone);
    ASSERT_EQ(model.rowCount(model.IndexOf(gone)), 2);
    ASSERT_TRUE(QDir(gone).removeRecursively());
    // The folder is gone, so its new listing is empty; listing home again then shows no folder at
    // all.
    model.Relist({gone});
    ASSERT_TRUE(WaitInEventLoop([&] { return model.IsListed(gone); }));
    List(model, Home);
    EXPECT_EQ(Names(model, model.index(0, 0)), std::vector<std::string>{});
}

} // namespace
