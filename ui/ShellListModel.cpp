/*
 * Shows the file system through Qt's model, replacing only the display texts of file sizes, folder
 * types and modification dates with the program's formatting. Every other role, column and case
 * passes through to QFileSystemModel.
 */
#include "ui/ShellListModel.h"

#include <QDateTime>

#include "i18n/VexaLangText.h"
#include "widgets/Mainutils.h"

namespace {

TSystemTime SystemTimeOf(const QDateTime& moment) {
    const QDate date = moment.date();
    const QTime time = moment.time();
    TSystemTime t;
    t.Year = static_cast<std::uint16_t>(date.year());
    t.Month = static_cast<std::uint16_t>(date.month());
    t.Day = static_cast<std::uint16_t>(date.day());
    // Qt counts Monday as 1 and Sunday as 7; % 7 makes Sunday 0 and leaves Monday to Saturday as 1
    // to 6.
    t.DayOfWeek = static_cast<std::uint16_t>(date.dayOfWeek() % 7);
    t.Hour = static_cast<std::uint16_t>(time.hour());
    t.Minute = static_cast<std::uint16_t>(time.minute());
    t.Second = static_cast<std::uint16_t>(time.second());
    t.Milliseconds = static_cast<std::uint16_t>(time.msec());
    return t;
}

} // namespace

TShellListModel::TShellListModel(QObject* parent) : QFileSystemModel(parent) {}

// A folder's size and a file's type fall through to the base model's texts. A date Qt could not
// read shows as an empty cell.
QVariant TShellListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid())
        return QFileSystemModel::data(index, role);
    // What the model has cached of the entry: nothing is read from the disk here.
    if (index.column() == SizeColumn && !isDir(index))
        return SizeKbText(size(index));
    if (index.column() == TypeColumn && isDir(index))
        return Lang("FolderTypeStr");
    if (index.column() == DateColumn) {
        const QDateTime modified = lastModified(index);
        return modified.isValid() ? DateTimeText(SystemTimeOf(modified)) : QString();
    }
    return QFileSystemModel::data(index, role);
}
