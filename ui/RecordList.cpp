/*
 * Keeps the records view's list of copied record descriptions and its ordering, the texts of each
 * row, rectangle helpers, and the Qt table models that show records and drive entries. TRecordList
 * owns its entries; SetSortMode and SetAscending re-sort through Compare, which places each voice
 * part by its parent record. The models store only a row count and captions, and data() looks the
 * entry up by row on every call and builds its texts with RecordRowTexts or DriveRowTexts.
 * SetRowCount has to follow any change in the list's size, since rows past the list's end show
 * nothing.
 */
#include "ui/RecordList.h"

#include <algorithm>
#include <tuple>

#include <QApplication>
#include <QLocale>
#include <QPalette>
#include <QStyle>

#include "i18n/VexaLang.h"
#include "i18n/VexaLangText.h"
#include "ui/Fileutils.h"
#include "widgets/Mainutils.h"

namespace {

// Needs only operator<, so it also orders tuples, and it gives -1, 0 or 1 rather than a
// difference: Sign(3u, 5u) is -1, where 3u - 5u would wrap to a large positive value.
template <typename T> int Sign(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Tuples compare field by field from the left, so year decides first and milliseconds last;
// DayOfWeek is not part of the key.
auto TimeKey(const TSystemTime& t) {
    return std::make_tuple(t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.Milliseconds);
}

} // namespace

void TRecordItem::Assign(const TCustomSoundFileInfo& info) {
    TCustomSoundFileInfo::operator=(info);
}

// The pointer stays owned by the list and is destroyed by Clear.
TRecordItem* TRecordList::GetItem(int index) const {
    if (index < 0 || index >= Count())
        return nullptr;
    return Items[static_cast<std::size_t>(index)].get();
}

// Nothing is re-sorted here: the new entry stays last until Sort is called.
int TRecordList::Add(std::unique_ptr<TRecordItem> item) {
    Items.push_back(std::move(item));
    return Count() - 1;
}

// Setting the current mode again leaves the direction alone. A new mode always restarts ascending:
// mode 2 descending, then mode 3, gives an ascending sort by date.
void TRecordList::SetSortMode(std::uint32_t mode) {
    if (mode == Mode)
        return;
    Mode = mode;
    AscendingOrder = true;
    if (Mode != RecSortNone)
        Sort();
}

void TRecordList::SetAscending(bool ascending) {
    if (ascending == AscendingOrder)
        return;
    AscendingOrder = ascending;
    if (Mode != RecSortNone)
        Sort();
}

// Compare is virtual, so a derived list's order is the one used here.
void TRecordList::Sort() {
    // No two entries compare equal (records differ in number, parts of one record too), so
    // the order of equal keys cannot matter.
    std::sort(Items.begin(), Items.end(),
              [this](const std::unique_ptr<TRecordItem>& a, const std::unique_ptr<TRecordItem>& b) {
                  return Compare(*a, *b) < 0;
              });
}

// RecSortNone, RecSortByNumber and unknown modes reach the default branch with result 0, so the
// number alone decides. The direction flips the tie-break too: sizes 100 and 100 with numbers 4
// and 7 give -1 ascending, and +1 descending, which puts 7 first.
int TRecordList::CompareByMode(const TCustomSoundFileInfo& a, const TCustomSoundFileInfo& b) const {
    // Full-width comparisons: a difference of two sizes or durations must not wrap.
    int result = 0;
    switch (Mode) {
    case RecSortBySize:
        result = Sign(a.Size, b.Size);
        break;
    case RecSortByDate:
        result = Sign(TimeKey(a.Start), TimeKey(b.Start));
        break;
    case RecSortByDuration:
        result = Sign(a.Duration, b.Duration);
        break;
    default:
        break;
    }
    if (result == 0)
        result = Sign(a.Number, b.Number);
    return AscendingOrder ? result : -result;
}

// A part is placed by comparing its parent record with the other side. When that comparison is 0,
// a part is being compared with its own record, and the part goes after it (+1, or -1 from the
// other side). Two parts of one record compare by number without AscendingOrder, so they rise in
// both directions.
int TRecordList::Compare(const TCustomSoundFileInfo& a, const TCustomSoundFileInfo& b) const {
    if (a.Parent != nullptr || b.Parent != nullptr) {
        // Parts of one record run in rising part number in either direction.
        if (a.Parent == b.Parent)
            return Sign(a.Number, b.Number);
        if (a.Parent != nullptr) {
            const int r = Compare(*a.Parent, b);
            return r == 0 ? 1 : r;
        }
        const int r = Compare(a, *b.Parent);
        return r == 0 ? -1 : r;
    }
    return CompareByMode(a, b);
}

int RectGetLeft(const TRect& r) {
    return r.Left;
}

// The right edge moves by the same amount: Left 10, Right 50 set to left 20 gives Right 60.
void RectSetLeft(TRect& r, int left) {
    r.Right += left - r.Left;
    r.Left = left;
}

void RectSetTop(TRect& r, int top) {
    r.Bottom += top - r.Top;
    r.Top = top;
}

int RectGetWidth(const TRect& r) {
    return r.Right - r.Left;
}

// The left edge stays and only the right edge moves.
void RectSetWidth(TRect& r, int width) {
    r.Right = r.Left + width;
}

int RectGetHeight(const TRect& r) {
    return r.Bottom - r.Top;
}

void RectSetHeight(TRect& r, int height) {
    r.Bottom = r.Top + height;
}

QString RecordDateText(const TSystemTime& t) {
    return DateTimeText(t);
}

QString DriveDateText(const TSystemTime& time) {
    return RecordDateText(time) + QLatin1Char(' ');
}

// Any status other than the downloaded and uploaded codes reads as not downloaded.
QString RecordStatusText(std::uint8_t status) {
    if (status == StatusDownloaded)
        return Lang("rsDownloadedStr");
    if (status == StatusUploaded)
        return Lang("rsUploadedStr");
    return Lang("rsNonDownloadedStr");
}

// A whole record gives six texts and a voice part four, with its name behind five blanks. Columns
// past the end show an empty string in the model.
QStringList RecordRowTexts(const TRecordItem& item) {
    const QString name = QString::fromStdString(item.Name);
    QStringList texts;
    texts << (item.IsVoicePart() ? QStringLiteral("     ") + name : name) << SizeKbText(item.Size)
          << RecordDateText(item.Start) << SecToTimeStr(item.Duration);
    if (!item.IsVoicePart())
        texts << QString::fromStdString(item.ModeText) << RecordStatusText(item.Status);
    return texts;
}

QStringList DriveRowTexts(const TFileListItem& item) {
    return {QString::fromStdString(item.Name),
            item.IsFolder ? Lang("DirStr") : SizeKbText(item.Size), DriveDateText(item.Time)};
}

// A reset drops the views' selection and current index; a negative count becomes 0.
void TOwnerDataModel::SetRowCount(int rows) {
    beginResetModel();
    Rows = rows < 0 ? 0 : rows;
    endResetModel();
}

// With no rows there is no valid range, so no signal is sent.
void TOwnerDataModel::Repaint() {
    if (Rows > 0)
        emit dataChanged(index(0, 0), index(Rows - 1, columnCount() - 1));
}

// A flat table: a valid parent has no children.
int TOwnerDataModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Rows;
}

int TOwnerDataModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Captions.size());
}

// QStringList::value gives an empty caption for a section beyond the list.
QVariant TOwnerDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return Captions.value(section);
    return {};
}

bool TOwnerDataModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                                    int role) {
    // Only an existing horizontal caption is set; other sections and orientations are not
    // captions.
    if (orientation != Qt::Horizontal || (role != Qt::EditRole && role != Qt::DisplayRole) ||
        section < 0 || section >= Captions.size())
        return false;
    Captions[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

// Rows can be selected and dragged but not edited.
Qt::ItemFlags TOwnerDataModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

TRecordListModel::TRecordListModel(const TRecordList& list, QObject* parent)
    : TOwnerDataModel(parent), List(list) {}

// An invalid index has row -1, and GetItem answers that with null. The entry is looked up again on
// every call.
QVariant TRecordListModel::data(const QModelIndex& index, int role) const {
    const TRecordItem* item = List.GetItem(index.row());
    if (!index.isValid() || item == nullptr)
        return {};
    switch (role) {
    case Qt::DisplayRole: {
        const QStringList texts = RecordRowTexts(*item);
        return index.column() < texts.size() ? texts.at(index.column()) : QString();
    }
    case Qt::DecorationRole:
        if (index.column() == 0)
            return QApplication::style()->standardIcon(QStyle::SP_MediaVolume);
        return {};
    case Qt::ForegroundRole:
        // Voice parts in the colour of the active window caption.
        return QApplication::palette().color(item->IsVoicePart() ? QPalette::Highlight
                                                                 : QPalette::WindowText);
    case Qt::ToolTipRole:
        return InfoTip(index.row());
    default:
        return {};
    }
}

// Every row has at least four texts, so texts.at(0) exists. A column without a caption gets an
// empty caption in front of its colon.
QString TRecordListModel::InfoTip(int row) const {
    const TRecordItem* item = List.GetItem(row);
    if (item == nullptr)
        return {};
    const QStringList texts = RecordRowTexts(*item);
    QString tip = Captions.value(0) + QStringLiteral(": ") + texts.at(0);
    for (int i = 1; i < texts.size(); ++i)
        tip += QStringLiteral("\n\r") + Captions.value(i) + QStringLiteral(": ") + texts.at(i);
    return tip;
}

TDriveListModel::TDriveListModel(const TFileList& shown, QObject* parent)
    : TOwnerDataModel(parent), Shown(shown) {}

// The index's validity is tested before its row, so the row -1 of an invalid index never reaches
// Item. QStringList::value gives an empty text for columns past the third.
QVariant TDriveListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= Shown.Count())
        return {};
    const TFileListItem& item = Shown.Item(index.row());
    if (role == Qt::DisplayRole) {
        const QStringList texts = DriveRowTexts(item);
        return texts.value(index.column());
    }
    if (role == Qt::DecorationRole && index.column() == 0)
        return QApplication::style()->standardIcon(item.IsFolder ? QStyle::SP_DirIcon
                                                                 : QStyle::SP_FileIcon);
    return {};
}
