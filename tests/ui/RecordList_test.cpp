/*
 * Tests the record list behind the recorder view and the code around it. TRecordList sorts by
 * number, size, date and duration and keeps voice parts with their record. Helpers format sizes,
 * dates and statuses for the locale, and the owner-data models turn list rows into view rows. The
 * main window's recorder and explorer handlers are driven here without a recorder. TRecords builds
 * and owns the TSoundFileInfo records, while the list holds separate TRecordItem entries whose
 * Parent points back into TRecords, so every TRecords is declared before its list and outlives it.
 * TDefaultLocale fixes the default locale for a scope so formatted texts don't depend on the
 * machine.
 */
#include <fstream>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QLocale>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeView>

#include "i18n/VexaLang.h"
#include "i18n/VexaLangText.h"
#include "platform/ByteOrder.h"
#include "tests/support/DefaultLocale.h"
#include "tests/support/ModalScript.h"
#include "tests/support/ProgramGlobals.h"
#include "ui/Fileutils.h"
#include "ui/Quorv_main.h"
#include "ui/RecordList.h"
#include "widgets/Mainutils.h"
#include "widgets/ProgramOptions.h"

namespace {

// Every test time falls in May 2024 and at noon unless given, e.g. At(3) is 3 May 2024 12:00:00.
TSystemTime At(int day, int hour = 12, int minute = 0, int second = 0) {
    TSystemTime t;
    t.Year = 2024;
    t.Month = 5;
    t.Day = static_cast<std::uint16_t>(day);
    t.Hour = static_cast<std::uint16_t>(hour);
    t.Minute = static_cast<std::uint16_t>(minute);
    t.Second = static_cast<std::uint16_t>(second);
    return t;
}

// Records and their voice parts as the engine describes them; the list copies them.
struct TRecords {
    // unique_ptr keeps each TSoundFileInfo at a fixed address while the vector grows, so
    // references returned by Record and Parent pointers into it stay valid.
    std::vector<std::unique_ptr<TSoundFileInfo>> Owned;

    TSoundFileInfo& Record(std::uint16_t number, std::int64_t size, TSystemTime start,
                           std::uint32_t duration) {
        auto info = std::make_unique<TSoundFileInfo>();
        info->Number = number;
        // The name is the number as text, which is what Names compares.
        info->Name = std::to_string(number);
        info->Size = size;
        info->Start = start;
        info->Duration = duration;
        Owned.push_back(std::move(info));
        return *Owned.back();
    }
    // A part whose own values would sort it far from its record if it were a record.
    std::unique_ptr<TRecordItem> Part(TSoundFileInfo& parent, std::uint16_t part) {
        auto item = std::make_unique<TRecordItem>();
        item->Number = part;
        item->Name = parent.Name + "." + std::to_string(part);
        // As the part number rises, size and duration fall and the date moves earlier, all far
        // from the record's values. Part 1 gets size 999999, day 27 and duration 8999, so only
        // placing parts by their parent keeps them in order.
        item->Size = 1'000'000 - part;
        item->Start = At(28 - part);
        item->Duration = 9000 - part;
        item->Parent = &parent;
        return item;
    }
    // The new row is filled from the record by Assign; the test never sets a Parent on it.
    std::unique_ptr<TRecordItem> Item(const TSoundFileInfo& info) {
        auto item = std::make_unique<TRecordItem>();
        item->Assign(info);
        return item;
    }
};

// Names in the list's current order, the form every order check below compares.
std::vector<std::string> Names(const TRecordList& list) {
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i)
        names.push_back(list.GetItem(i)->Name);
    return names;
}

TEST(RecordList, EqualKeysFallBackToTheRecordNumberInBothDirections) {
    TRecords records;
    TRecordList list;
    // Equal size, date and duration leave the record number as the only difference in every mode.
    for (std::uint16_t number : {5, 2, 9})
        list.Add(records.Item(records.Record(number, 4096, At(3), 60)));
    for (std::uint32_t mode : {RecSortBySize, RecSortByDate, RecSortByDuration, RecSortNone}) {
        list.SetSortMode(mode);
        list.Sort();
        // RecSortNone is among them: with Sort called directly it still orders by number.
        EXPECT_EQ(Names(list), (std::vector<std::string>{"2", "5", "9"})) << mode;
        // Descending turns the number tie-break around too, giving 9, 5, 2.
        list.SetAscending(false);
        list.Sort();
        EXPECT_EQ(Names(list), (std::vector<std::string>{"9", "5", "2"})) << mode;
        list.SetAscending(true);
    }
}

TEST(RecordList, EachModeOrdersByItsKey) {
    TRecords records;
    TRecordList list;
    list.Add(records.Item(records.Record(1, 300, At(2), 10)));
    list.Add(records.Item(records.Record(2, 100, At(3), 30)));
    list.Add(records.Item(records.Record(3, 200, At(1), 20)));
    struct TCase {
        std::uint32_t Mode;
        std::vector<std::string> Ascending;
    };
    // Record 1 has 300 bytes on day 2 for 10 s, record 2 has 100 bytes on day 3 for 30 s, and
    // record 3 has 200 bytes on day 1 for 20 s. Each row gives the ascending order these values
    // produce.
    const TCase cases[] = {
        {RecSortByNumber, {"1", "2", "3"}},
        {RecSortBySize, {"2", "3", "1"}},
        {RecSortByDate, {"3", "1", "2"}},
        {RecSortByDuration, {"1", "3", "2"}},
    };
    for (const TCase& c : cases) {
        list.SetSortMode(c.Mode); // a new mode sorts ascending at once
        EXPECT_TRUE(list.Ascending());
        // No Sort call: SetSortMode sorts by itself, and SetAscending(false) reverses the list at
        // once.
        EXPECT_EQ(Names(list), c.Ascending) << c.Mode;
        list.SetAscending(false);
        EXPECT_EQ(Names(list), std::vector<std::string>(c.Ascending.rbegin(), c.Ascending.rend()))
            << c.Mode;
    }
}

TEST(RecordList, DatesCompareDownToTheSecondAcrossMonthsAndYears) {
    TRecords records;
    TRecordList list;
    // Year and month must outrank day and time. 31 Dec 2023 23:59:59 comes before 1 Jan 2024
    // 00:00:00, which comes before 1 May at 10:00:00, and one second puts record 3 before record
    // 1.
    TSystemTime lateOld = At(31, 23, 59, 59);
    lateOld.Year = 2023;
    lateOld.Month = 12;
    TSystemTime earlyNew = At(1, 0, 0, 0);
    earlyNew.Month = 1;
    list.Add(records.Item(records.Record(1, 1, At(1, 10, 0, 1), 1)));
    list.Add(records.Item(records.Record(2, 1, earlyNew, 1)));
    list.Add(records.Item(records.Record(3, 1, At(1, 10, 0, 0), 1)));
    list.Add(records.Item(records.Record(4, 1, lateOld, 1)));
    list.SetSortMode(RecSortByDate);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"4", "2", "3", "1"}));
}

// A size difference beyond 32 bits once wrapped and put a 4 GB recording before a small one.
TEST(RecordList, SizesAndDurationsCompareAtFullWidth) {
    TRecords records;
    TRecordList list;
    // Values chosen across 32-bit limits. 0x1'0000'0400 needs 64 bits and its low 32 bits, 0x400,
    // are below record 2's 0x800. The durations lie on either side of 2^31.
    list.Add(records.Item(records.Record(1, 0x1'0000'0400LL, At(1), 0xF000'0000u)));
    list.Add(records.Item(records.Record(2, 0x800, At(1), 5)));
    list.Add(records.Item(records.Record(3, 0x8000'0900LL, At(1), 0x7000'0000u)));
    list.SetSortMode(RecSortBySize);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"2", "3", "1"}));
    list.SetSortMode(RecSortByDuration);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"2", "3", "1"}));
}

TEST(RecordList, VoicePartsFollowTheirRecordInRisingPartNumberInEveryModeAndDirection) {
    TRecords records;
    TRecordList list;
    TSoundFileInfo& a = records.Record(4, 500, At(4), 40);
    TSoundFileInfo& b = records.Record(7, 200, At(9), 70);
    TSoundFileInfo& c = records.Record(1, 900, At(1), 10);
    // Added in a scrambled order: parts before records, parts of one record reversed.
    list.Add(records.Part(a, 3));
    list.Add(records.Item(b));
    list.Add(records.Part(a, 1));
    list.Add(records.Part(b, 2));
    list.Add(records.Item(a));
    list.Add(records.Part(a, 2));
    list.Add(records.Item(c));
    list.Add(records.Part(b, 1));
    const std::vector<std::string> partsOf4 = {"4", "4.1", "4.2", "4.3"};
    const std::vector<std::string> partsOf7 = {"7", "7.1", "7.2"};
    // Every mode in both directions, each time with an explicit Sort, checked on the same
    // scrambled list.
    for (std::uint32_t mode :
         {RecSortNone, RecSortByNumber, RecSortBySize, RecSortByDate, RecSortByDuration}) {
        for (bool ascending : {true, false}) {
            list.SetSortMode(mode);
            list.SetAscending(ascending);
            list.Sort();
            const std::vector<std::string> names = Names(list);
            const auto at = [&](const std::string& name) {
                return std::find(names.begin(), names.end(), name) - names.begin();
            };
            // Each group must stand together, the record first and its parts in rising number,
            // wherever the group itself lands.
            for (const auto* group : {&partsOf4, &partsOf7}) {
                const auto first = at(group->front());
                for (std::size_t k = 0; k < group->size(); ++k)
                    EXPECT_EQ(at((*group)[k]), first + static_cast<long>(k))
                        << "mode " << mode << " ascending " << ascending << " " << (*group)[k];
            }
        }
    }
    // By size ascending, record 7 (200 bytes) comes before 4 (500) and 1 (900), and each record
    // brings its parts along whatever their own sizes.
    list.SetSortMode(RecSortBySize);
    list.SetAscending(true);
    EXPECT_EQ(Names(list),
              (std::vector<std::string>{"7", "7.1", "7.2", "4", "4.1", "4.2", "4.3", "1"}));
}

TEST(RecordList, TheSameModeOrDirectionAgainChangesNothing) {
    TRecords records;
    TRecordList list;
    list.Add(records.Item(records.Record(3, 1, At(1), 1)));
    list.Add(records.Item(records.Record(1, 2, At(1), 1)));
    list.SetSortMode(RecSortNone); // mode 0 neither sorts nor turns the order
    EXPECT_EQ(Names(list), (std::vector<std::string>{"3", "1"}));
    list.SetAscending(false); // nor does a direction in mode 0
    EXPECT_EQ(Names(list), (std::vector<std::string>{"3", "1"}));
    list.SetSortMode(RecSortBySize); // a new mode is ascending again
    EXPECT_TRUE(list.Ascending());
    // Record 3 has size 1 and record 1 size 2, so ascending by size is the order already shown.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"3", "1"}));
    // Indexes outside 0 to Count()-1 give nullptr.
    EXPECT_EQ(list.GetItem(2), nullptr);
    EXPECT_EQ(list.GetItem(-1), nullptr);
}

using testsupport::TDefaultLocale;

// A fixed locale so expected texts don't follow the machine running the tests.
const QLocale UsEnglish(QLocale::English, QLocale::UnitedStates);

TEST(RecordRowTexts, SizesDatesDurationsAndStatus) {
    // US English is the default locale for as long as english lives.
    const TDefaultLocale english(UsEnglish);
    struct TSizeCase {
        std::int64_t Bytes;
        const char* Text;
    };
    // Sizes round up to whole 1024-byte kilobytes: 0 stays 0 KB, 1 and 1024 bytes are 1 KB, and
    // 1025 is 2 KB. 2048000 / 1024 = 2000, which is grouped as 2,000.
    const TSizeCase sizes[] = {
        {0, "0 KB"}, {1, "1 KB"}, {1024, "1 KB"}, {1025, "2 KB"}, {2048000, "2,000 KB"}};
    for (const TSizeCase& c : sizes)
        EXPECT_EQ(SizeKbText(c.Bytes), QString::fromLatin1(c.Text)) << c.Bytes;

    // English writes the month first; DatesAndSizesFollowTheLocale has the other languages.
    EXPECT_EQ(RecordDateText(At(7, 9, 5, 3)), QStringLiteral("05/07/2024 09:05:03"));
    // DriveDateText gives the same text with a trailing space.
    EXPECT_EQ(DriveDateText(At(7, 9, 5, 3)), QStringLiteral("05/07/2024 09:05:03 "));

    TRecordItem record;
    record.Name = "12";
    record.Size = 5000;
    record.Start = At(2, 8, 30, 0);
    // 3725 s is 1 h 2 min 5 s, written 01:02:05.
    record.Duration = 3725;
    record.ModeText = "8 kHz";
    // 0x55 and 0xAA have texts of their own, while the other two bytes tried, 0xFF and 0x00, both
    // read as not downloaded.
    const std::pair<std::uint8_t, const char*> statuses[] = {{0x55, "rsDownloadedStr"},
                                                             {0xAA, "rsUploadedStr"},
                                                             {0xFF, "rsNonDownloadedStr"},
                                                             {0x00, "rsNonDownloadedStr"}};
    for (const auto& [status, constant] : statuses) {
        record.Status = status;
        EXPECT_EQ(RecordRowTexts(record), (QStringList{"12", "5 KB", "05/02/2024 08:30:00",
                                                       "01:02:05", "8 kHz", Lang(constant)}))
            << int(status);
    }

    TSoundFileInfo parent;
    TRecordItem part;
    // A part copies the record and then gets a Parent. Its row indents the name by five spaces and
    // has no mode or status columns.
    part.Assign(record);
    part.Name = "12.1";
    part.Parent = &parent;
    EXPECT_EQ(RecordRowTexts(part),
              (QStringList{"     12.1", "5 KB", "05/02/2024 08:30:00", "01:02:05"}));

    TFileListItem folder;
    folder.Name = "Music";
    folder.IsFolder = 1;
    folder.Time = At(1);
    // Column 1 of a folder row holds DirStr, not a size.
    EXPECT_EQ(DriveRowTexts(folder).value(1), Lang("DirStr"));
}

// One date style and one size style per language, from its locale: the day and month in two
// digits and the year in four, in the locale's order; thousands grouped its way.
TEST(RecordRowTexts, DatesAndSizesFollowTheLocale) {
    struct TCase {
        QLocale Locale;
        const char* Date;
        const char* Size;
    };
    // German and Russian both put the day first with dots. Russian groups thousands with a
    // no-break space, German with a dot.
    const TCase cases[] = {
        {UsEnglish, "05/07/2024 09:05:03", "2,000 KB"},
        {QLocale(QLocale::German, QLocale::Germany), "07.05.2024 09:05:03", "2.000 KB"},
        {QLocale(QLocale::Russian, QLocale::Russia), "07.05.2024 09:05:03", "2\u00A0000 KB"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Locale.name().toStdString());
        const TDefaultLocale language(c.Locale);
        EXPECT_EQ(RecordDateText(At(7, 9, 5, 3)), QString::fromUtf8(c.Date));
        EXPECT_EQ(SizeKbText(2048000), QString::fromUtf8(c.Size));
        // DateText takes the locale as an argument and gives only the date, the first ten
        // characters of the full text.
        EXPECT_EQ(DateText(At(7, 9, 5, 3), c.Locale), QString::fromUtf8(c.Date).left(10));
    }
    // An unset time has no calendar date: its numbers stand in the same places.
    EXPECT_EQ(DateText(TSystemTime{}, QLocale(QLocale::German, QLocale::Germany)), "00.00.0000");
}

TEST(RecordListModel, RowsBeyondTheListAreEmptyAndTheTipListsEveryColumn) {
    const TDefaultLocale english(UsEnglish);
    TRecords records;
    TRecordList list;
    list.Add(records.Item(records.Record(3, 2048, At(1), 61)));
    TRecordListModel model(list);
    model.Captions = QStringList{"Name", "Size", "Date", "Duration", "Mode", "Status"};
    // Two rows over a one-record list: row 1 lies beyond the list.
    model.SetRowCount(2);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("2 KB"));
    EXPECT_FALSE(model.data(model.index(1, 0), Qt::DisplayRole).isValid());
    // Each tip line is caption, colon, space and cell text, with lines joined by "\n\r". The empty
    // mode cell still gets its line, 61 s shows as 00:01:01 and At(1) as 05/01/2024.
    EXPECT_EQ(model.InfoTip(0), QStringLiteral("Name: 3\n\rSize: 2 KB\n\rDate: 05/01/2024 "
                                               "12:00:00\n\rDuration: 00:01:01\n\rMode: "
                                               "\n\rStatus: ") +
                                    Lang("rsNonDownloadedStr"));
    // A row beyond the list gives an empty tip.
    EXPECT_TRUE(model.InfoTip(1).isEmpty());
}

// What both views' models share: the row count they were told, one column a caption, only
// existing horizontal captions written, and a repaint over every shown cell.
TEST(RecordListModel, BothModelsCountRowsAndCaptionsAlike) {
    TRecordList records;
    TFileList drive;
    TRecordListModel recordModel(records);
    TDriveListModel driveModel(drive);
    struct TCase {
        const char* Name;
        TOwnerDataModel* Model;
    };
    // Both models run the same checks through their TOwnerDataModel base, each over an empty list.
    for (const TCase c : {TCase{"records", &recordModel}, TCase{"drive", &driveModel}}) {
        SCOPED_TRACE(c.Name);
        TOwnerDataModel& model = *c.Model;
        model.Captions = QStringList{"Name", "Size", "Date"};
        // A negative count is clamped to 0.
        model.SetRowCount(-3);
        EXPECT_EQ(model.rowCount(), 0);
        // Over empty lists the row count is the number set, not the list's size.
        model.SetRowCount(4);
        EXPECT_EQ(model.rowCount(), 4);
        EXPECT_EQ(model.columnCount(), 3);
        EXPECT_EQ(model.rowCount(model.index(0, 0)), 0); // no row has children
        EXPECT_EQ(model.columnCount(model.index(0, 0)), 0);

        // Only horizontal display-role captions within the column count are accepted, and they are
        // stored in Captions.
        EXPECT_TRUE(model.setHeaderData(1, Qt::Horizontal, "Größe"));
        EXPECT_FALSE(model.setHeaderData(3, Qt::Horizontal, "beyond"));
        EXPECT_FALSE(model.setHeaderData(-1, Qt::Horizontal, "before"));
        EXPECT_FALSE(model.setHeaderData(0, Qt::Vertical, "row"));
        EXPECT_FALSE(model.setHeaderData(0, Qt::Horizontal, "tip", Qt::ToolTipRole));
        EXPECT_EQ(model.Captions, (QStringList{"Name", "Größe", "Date"}));
        EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Größe");
        EXPECT_FALSE(model.headerData(1, Qt::Vertical, Qt::DisplayRole).isValid());

        // Valid rows can be dragged; an invalid index has no flags.
        EXPECT_EQ(model.flags(model.index(0, 0)),
                  Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // One dataChanged covers the shown cells from (0,0) to the last one, here (3,2) for 4 rows
        // and 3 columns.
        model.Repaint();
        ASSERT_EQ(changed.size(), 1);
        EXPECT_EQ(changed[0][0].toModelIndex(), model.index(0, 0));
        EXPECT_EQ(changed[0][1].toModelIndex(), model.index(3, 2));
        model.SetRowCount(0);
        model.Repaint();
        EXPECT_EQ(changed.size(), 1); // nothing shown, nothing to repaint
    }
}

// The recorder views of a window without a recorder, filled by the test.
class RecorderViews : public ::testing::Test {
protected:
    void SetUp() override {
        ProgramOptions = TProgramOptions{};
        // The window is never initialised, so there is no recorder, and the lists are filled by
        // the test.
        Window = std::make_unique<TfrmQuorvMain>();
    }
    void TearDown() override {
        Window.reset();
        ProgramOptions = TProgramOptions{};
    }
    // Paths use backslashes and a folder path ends in one, e.g. "\Music\" holds the items inside
    // Music.
    void AddDrive(const std::string& folderPath, const std::string& name, bool folder,
                  std::int64_t size = 10) {
        TFileListItem item;
        item.FolderPath = folderPath;
        item.Name = name;
        item.IsFolder = folder ? 1 : 0;
        item.Size = size;
        Window->DriveList().AddCopy(item);
    }
    // Shows the drive view, points the shown list at the full drive list, filters it to one folder
    // and refreshes it. Only then is the model given the new count and the location combo rebuilt,
    // so both reflect the refreshed list.
    void ShowDrive(const std::string& path) {
        Window->actShowDrvExecute();
        Window->ShownDriveList().SetSourceList(&Window->DriveList());
        Window->ShownDriveList().SetFilterPath(path);
        Window->ShownDriveList().Refresh();
        Window->Widgets().DrvModel->SetRowCount(Window->ShownDriveList().Count());
        Window->FillLocationCombo();
    }
    QStringList LocationCaptions() const {
        QStringList captions;
        // Each caption is trimmed of surrounding spaces before it is compared.
        for (int i = 0; i < Window->Widgets().cbexRecLocation->count(); ++i)
            captions << Window->Widgets().cbexRecLocation->itemText(i).trimmed();
        return captions;
    }
    int RowOf(const char* name) const {
        for (int i = 0; i < Window->ShownDriveList().Count(); ++i)
            if (Window->ShownDriveList().Item(i).Name == name)
                return i;
        return -1;
    }

    std::unique_ptr<TfrmQuorvMain> Window;
};

TEST_F(RecorderViews, TheLocationComboFollowsTheShownFolder) {
    AddDrive("\\", "Music", true);
    AddDrive("\\Music\\", "Old", true);
    AddDrive("\\Music\\Old\\", "a.mp3", false);
    AddDrive("\\Music\\", "b.mp3", false);
    Window->actShowRecExecute();
    // The record view's location combo holds only the Records entry.
    EXPECT_EQ(LocationCaptions(), QStringList{"Records"});

    ShowDrive("\\Music\\Old\\");
    // The drive root is "Flash Drive", then one entry for each folder down to the shown one, which
    // is current at index 2.
    EXPECT_EQ(LocationCaptions(), (QStringList{"Flash Drive", "Music", "Old"}));
    EXPECT_EQ(Window->Widgets().cbexRecLocation->currentIndex(), 2);

    Window->cbexRecLocationChange(1); // choosing Music
    EXPECT_EQ(Window->ShownDriveList().FilterPath(), "\\Music\\");
    // Choosing a higher level drops the deeper entries.
    EXPECT_EQ(LocationCaptions(), (QStringList{"Flash Drive", "Music"}));
    EXPECT_EQ(Window->Widgets().DrvModel->rowCount(), 2); // Old and b.mp3

    Window->cbexRecLocationChange(0);
    EXPECT_EQ(Window->ShownDriveList().FilterPath(), "\\");
    // At the root only the Music folder is listed.
    EXPECT_EQ(Window->Widgets().DrvModel->rowCount(), 1);

    // Enter on the selected folder opens it; Backspace goes up again.
    Window->Widgets().lvDrvContent->setCurrentIndex(
        Window->Widgets().DrvModel->index(RowOf("Music"), 0));
    // True means the key was handled by the view's handler.
    EXPECT_TRUE(Window->lvDrvContentKeyDown(Qt::Key_Return, Qt::NoModifier));
    EXPECT_EQ(Window->ShownDriveList().FilterPath(), "\\Music\\");
    EXPECT_EQ(LocationCaptions(), (QStringList{"Flash Drive", "Music"}));
    Window->actDrvLevelUpExecute();
    EXPECT_EQ(Window->ShownDriveList().FilterPath(), "\\");
}

TEST_F(RecorderViews, ASelectedFolderIsCollectedWithEverythingBelowIt) {
    AddDrive("\\", "Music", true);
    AddDrive("\\Music\\", "Old", true);
    AddDrive("\\Music\\Old\\", "a.mp3", false);
    AddDrive("\\Music\\", "b.mp3", false);
    AddDrive("\\", "c.txt", false);
    ShowDrive("\\");
    // Only Music is selected; c.txt next to it must not be collected.
    Window->SelectRows(Window->Widgets().lvDrvContent, {RowOf("Music")});
    Window->CollectSelectedDriveFiles();
    std::vector<std::string> paths;
    for (int i = 0; i < Window->SelectedDriveList().Count(); ++i) {
        const TFileListItem& item = Window->SelectedDriveList().Item(i);
        paths.push_back(item.FolderPath + item.Name);
    }
    // Sorted so the check doesn't depend on the order of collection.
    std::sort(paths.begin(), paths.end());
    // Relative to the shown folder, as the downloads rebuild them below their target.
    EXPECT_EQ(paths, (std::vector<std::string>{"Music", "Music\\Old", "Music\\Old\\a.mp3",
                                               "Music\\b.mp3"}));
}

TEST_F(RecorderViews, ColumnClicksSortTheRecordsAndShowTheDirection) {
    TRecords records;
    TRecordList& list = Window->RecordList();
    list.Add(records.Item(records.Record(2, 300, At(1), 5)));
    list.Add(records.Item(records.Record(1, 100, At(3), 9)));
    list.Add(records.Item(records.Record(3, 200, At(2), 7)));
    Window->Widgets().RecModel->SetRowCount(list.Count());
    QHeaderView* header = Window->Widgets().lvRecContent->header();
    struct TClick {
        int Column;
        std::vector<std::string> Order;
        Qt::SortOrder Indicator;
    };
    // Records: 2 has 300 bytes, day 1, 5 s; 1 has 100 bytes, day 3, 9 s; 3 has 200 bytes, day 2, 7
    // s. Column 1 orders by size, 2 by date and 3 by duration, and a second click on a column
    // turns its direction. Columns 4 and 5 order by number here, and the click on 5 right after 4
    // turns the direction as a repeated click does.
    const TClick clicks[] = {
        {1, {"1", "3", "2"}, Qt::AscendingOrder}, {1, {"2", "3", "1"}, Qt::DescendingOrder},
        {2, {"2", "3", "1"}, Qt::AscendingOrder}, {3, {"2", "3", "1"}, Qt::AscendingOrder},
        {4, {"1", "2", "3"}, Qt::AscendingOrder}, {5, {"3", "2", "1"}, Qt::DescendingOrder},
        {0, {"1", "2", "3"}, Qt::AscendingOrder}, {0, {"3", "2", "1"}, Qt::DescendingOrder},
    };
    for (const TClick& click : clicks) {
        Window->lvRecContentColumnClick(click.Column);
        EXPECT_EQ(Names(list), click.Order) << click.Column;
        // The header's indicator must show the clicked column and the list's direction.
        EXPECT_EQ(header->sortIndicatorSection(), click.Column);
        EXPECT_EQ(header->sortIndicatorOrder(), click.Indicator) << click.Column;
    }
    // Row i shows entry i.
    EXPECT_EQ(Window->Widgets().RecModel->index(0, 0).data().toString(), QStringLiteral("3"));
}

TEST_F(RecorderViews, CtrlASelectsWholeRecordsOrThePartsOfOneRecord) {
    TRecords records;
    TRecordList& list = Window->RecordList();
    TSoundFileInfo& a = records.Record(1, 10, At(1), 1);
    TSoundFileInfo& b = records.Record(2, 10, At(1), 1);
    list.Add(records.Item(a));
    list.Add(records.Part(a, 1));
    list.Add(records.Part(a, 2));
    list.Add(records.Item(b));
    list.Add(records.Part(b, 1));
    // After sorting, the rows are a, a.1, a.2, b and b.1, at rows 0 to 4.
    list.Sort();
    Window->Widgets().RecModel->SetRowCount(list.Count());
    // With whole record b selected, Ctrl+A selects every whole record, rows 0 and 3, and leaves
    // the parts out.
    Window->SelectRows(Window->Widgets().lvRecContent, {3});
    EXPECT_TRUE(Window->lvRecContentKeyDown(Qt::Key_A, Qt::ControlModifier));
    EXPECT_EQ(Window->SelectedRows(Window->Widgets().lvRecContent), (std::vector<int>{0, 3}));
    Window->SelectRows(Window->Widgets().lvRecContent, {2, 4});
    EXPECT_TRUE(Window->lvRecContentKeyDown(Qt::Key_A, Qt::ControlModifier));
    // With a.2 and b.1 selected, the result is a's two parts, rows 1 and 2.
    EXPECT_EQ(Window->SelectedRows(Window->Widgets().lvRecContent), (std::vector<int>{1, 2}));
    // Ctrl with Shift is another key; Ctrl+S is consumed even when it may do nothing.
    EXPECT_FALSE(Window->lvRecContentKeyDown(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_TRUE(Window->lvRecContentKeyDown(Qt::Key_S, Qt::ControlModifier));
}

// The explorer side of an initialised window whose explorer shows a folder of the test.
class ExplorerSide : public ::testing::Test {
protected:
    // The main window's start changes the process's locale and options: put back at the end.
    testsupport::TProgramGlobalsRestore Globals;

    void SetUp() override {
        ProgramOptions = TProgramOptions{};
        // DefFolder is the test's folder, so the explorer views show it after InitMainForm.
        ProgramOptions.DefFolder = Dir.path();
        Window = std::make_unique<TfrmQuorvMain>();
        Window->InitMainForm(Dir.filePath("Quorvex"));
    }
    void TearDown() override {
        Window.reset();
        ProgramOptions = TProgramOptions{};
    }
    void Select(const QString& name) {
        // The static_cast relies on the list view's model being a QFileSystemModel, which finds
        // the index of a path.
        auto* model = static_cast<QFileSystemModel*>(Window->Widgets().ShellListView1->model());
        const QModelIndex index = model->index(Dir.filePath(name));
        ASSERT_TRUE(index.isValid()) << name.toStdString();
        Window->Widgets().ShellListView1->selectionModel()->select(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    QTemporaryDir Dir;
    std::unique_ptr<TfrmQuorvMain> Window;
};

TEST_F(ExplorerSide, TheWaveInfoOpensOnlyForAWaveFile) {
    std::ofstream(Dir.filePath("notes.txt").toStdString()) << "not a wave";
    QDir(Dir.path()).mkdir("sub");
    // A 44-byte RIFF/WAVE header and 16 data bytes: RIFF size 36+16, fmt chunk of 16, format 1
    // (PCM), one channel, 8000 Hz, byte rate 16000 = 8000 × 2, block align 2, 16 bits, then a data
    // chunk of 16 bytes.
    std::vector<std::uint8_t> wave(44 + 16);
    std::memcpy(&wave[0], "RIFF", 4);
    PutU32(&wave[4], 36 + 16);
    std::memcpy(&wave[8], "WAVEfmt ", 8);
    PutU32(&wave[16], 16);
    PutU16(&wave[20], 1);
    PutU16(&wave[22], 1);
    PutU32(&wave[24], 8000);
    PutU32(&wave[28], 16000);
    PutU16(&wave[32], 2);
    PutU16(&wave[34], 16);
    std::memcpy(&wave[36], "data", 4);
    PutU32(&wave[40], 16);
    std::ofstream(Dir.filePath("call.wav").toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(wave.data()), std::streamsize(wave.size()));
    QStringList shown;
    TMainFormSeams seams = Window->FormSeams();
    // The seam swaps the info dialog for a list of the paths it was asked to show.
    seams.ShowSoundInfo = [&](const QString& path) { shown << path; };
    Window->SetFormSeams(seams);
    TModalScript boxes({ClickButton(QMessageBox::Ok), ClickButton(QMessageBox::Ok)});

    Select("call.wav");
    // The idle pass enables the action for a selected file.
    Window->RunIdlePass();
    EXPECT_TRUE(Window->Widgets().actShowAddInfo->isEnabled());
    Window->actShowAddInfoExecute();
    EXPECT_EQ(shown, QStringList{Dir.filePath("call.wav")});
    EXPECT_TRUE(boxes.Texts.isEmpty());

    for (const char* name : {"notes.txt", "sub"}) {
        Select(name);
        // A text file and a folder each get a box reading "name NotWaveFileStr" and no info.
        Window->actShowAddInfoExecute();
        ASSERT_FALSE(boxes.Texts.isEmpty()) << name;
        EXPECT_EQ(boxes.Texts.takeLast(), QString::fromLatin1(name) + " " + Lang("NotWaveFileStr"));
    }
    // Only the wave file reached the info seam.
    EXPECT_EQ(shown.size(), 1);
    EXPECT_TRUE(boxes.Done());

    Window->Widgets().ShellListView1->clearSelection();
    Window->RunIdlePass();
    // With nothing selected, the idle pass disables the action again.
    EXPECT_FALSE(Window->Widgets().actShowAddInfo->isEnabled());
}

TEST_F(ExplorerSide, DropsGoOnlyBetweenTheRecorderAndTheExplorer) {
    QObject* rec = Window->Widgets().lvRecContent;
    QObject* drv = Window->Widgets().lvDrvContent;
    QObject* shell = Window->Widgets().ShellListView1;
    QObject* icons = Window->Widgets().ShellIconView1;
    struct TCase {
        QObject* Target;
        QObject* Source;
        bool Accepted;
    };
    // Drops are accepted only from a recorder view to an explorer view or back. The same side, the
    // same view, an outside source (nullptr) or a target that is not a view are refused.
    const TCase cases[] = {
        {rec, shell, true},      {drv, icons, true},         {shell, rec, true},
        {icons, drv, true},      {rec, drv, false},          {rec, rec, false},
        {shell, shell, false},   {shell, icons, false},      {rec, nullptr, false},
        {shell, nullptr, false}, {Window.get(), rec, false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Window->DropAccepted(c.Target, c.Source), c.Accepted)
            << c.Target->objectName().toStdString() << " from "
            << (c.Source ? c.Source->objectName().toStdString() : "outside");
}

TEST_F(ExplorerSide, ANewFolderTakesTheFirstFreeNumber) {
    // The base name and "base 1" already exist, so the new folder takes "base 2" and no higher
    // number.
    const QString base = Lang("NewFolderNameStr");
    QDir(Dir.path()).mkdir(base);
    QDir(Dir.path()).mkdir(base + " 1");
    // An empty script: any message box would be recorded in Texts, and none is expected.
    TModalScript none;
    Window->actNewFolderExecute();
    EXPECT_TRUE(QFileInfo(Dir.filePath(base + " 2")).isDir());
    EXPECT_FALSE(QFileInfo::exists(Dir.filePath(base + " 3")));
    EXPECT_TRUE(none.Texts.isEmpty()) << none.Texts.join('|').toStdString();
}

} // namespace
