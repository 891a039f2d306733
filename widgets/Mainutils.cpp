#include "widgets/Mainutils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "i18n/VexaLang.h"
#include "i18n/VexaLangReasons.h"
#include "link/RecXchange.h"
#include "platform/PosixFile.h"
#include "platform/TextFormat.h"
#include "widgets/MsgBox.h"

namespace {

// An open descriptor of an existing ordinary file, closed on destruction.
class TOpenedFile {
public:
    TOpenedFile(const QString& path, int flags) {
        Fd = OpenOrdinaryFile(QFile::encodeName(path).toStdString(), flags);
        Error = Fd < 0 ? errno : 0;
    }
    ~TOpenedFile() {
        if (Fd >= 0)
            ::close(Fd);
    }
    TOpenedFile(const TOpenedFile&) = delete;
    TOpenedFile& operator=(const TOpenedFile&) = delete;

    bool IsOpen() const { return Fd >= 0; }
    int Handle() const { return Fd; }
    int GetError() const { return Error; }

private:
    int Fd = -1;
    int Error = 0;
};

} // namespace

bool HasSwitchIn(const QStringList& parameters, const QString& name) {
    for (const QString& parameter : parameters) {
        if (parameter.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool HasSwitch(const QString& name) {
    QStringList parameters = QCoreApplication::arguments();
    if (!parameters.isEmpty())
        parameters.removeFirst();
    return HasSwitchIn(parameters, name);
}

namespace {
QString& StoredApplicationTitle() {
    static QString title = QStringLiteral("Quorvex");
    return title;
}
} // namespace

QString ApplicationTitle() {
    return StoredApplicationTitle();
}

void SetApplicationTitle(const QString& title) {
    StoredApplicationTitle() = title;
}

QString SettingsControlText(const char* componentName, const QString& fallback) {
    if (qApp == nullptr)
        return fallback;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() != QLatin1String("frmRecSettings"))
            continue;
        const QWidget* control = window->findChild<QWidget*>(QLatin1String(componentName));
        if (const auto* button = qobject_cast<const QAbstractButton*>(control))
            return button->text().remove(QLatin1Char('&'));
        if (const auto* group = qobject_cast<const QGroupBox*>(control))
            return group->title().remove(QLatin1Char('&'));
        if (const auto* label = qobject_cast<const QLabel*>(control))
            return label->text().remove(QLatin1Char('&'));
    }
    return fallback;
}

QString ProgramDateFormat(const QLocale& locale) {
    const QString shortFormat = locale.dateFormat(QLocale::ShortFormat);
    QString format;
    for (qsizetype i = 0; i < shortFormat.size();) {
        const QChar c = shortFormat.at(i);
        if (c == QLatin1Char('\'')) { // quoted text, kept as it stands
            const qsizetype close = shortFormat.indexOf(QLatin1Char('\''), i + 1);
            const qsizetype end = close < 0 ? shortFormat.size() : close + 1;
            format += shortFormat.mid(i, end - i);
            i = end;
            continue;
        }
        qsizetype run = 1;
        while (i + run < shortFormat.size() && shortFormat.at(i + run) == c)
            ++run;
        if (c == QLatin1Char('d') && run <= 2)
            format += QStringLiteral("dd");
        else if (c == QLatin1Char('M') && run <= 2)
            format += QStringLiteral("MM");
        else if (c == QLatin1Char('y'))
            format += QStringLiteral("yyyy");
        else
            format += shortFormat.mid(i, run);
        i += run;
    }
    return format;
}

QString DateText(const TSystemTime& time, const QLocale& locale) {
    const QString format = ProgramDateFormat(locale);
    const QDate date(time.Year, time.Month, time.Day);
    if (date.isValid())
        return locale.toString(date, format);
    // A date no calendar has (an unset time): its numbers in the same places.
    QString text = format;
    text.replace(QStringLiteral("yyyy"), QString::asprintf("%.4u", unsigned{time.Year}));
    text.replace(QStringLiteral("MM"), QString::asprintf("%.2u", unsigned{time.Month}));
    text.replace(QStringLiteral("dd"), QString::asprintf("%.2u", unsigned{time.Day}));
    return text.remove(QLatin1Char('\''));
}

QString DateTimeText(const TSystemTime& time) {
    return DateText(time, QLocale()) + QString::asprintf(" %.2u:%.2u:%.2u", unsigned{time.Hour},
                                                         unsigned{time.Minute},
                                                         unsigned{time.Second});
}

QString SizeKbText(std::int64_t size) {
    const auto bytes = static_cast<std::uint64_t>(size);
    const std::uint64_t kb = bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
    // Thousands always grouped, in the language's separator.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(static_cast<qulonglong>(kb)) + QLatin1Char(' ') +
           QString::fromStdString(GetLangConstant("KBStr"));
}

QString SecToTimeStr(std::uint32_t seconds) {
    const std::uint32_t hours = seconds / 3600;
    const std::uint32_t minutes = (seconds / 60) % 60;
    return QString::asprintf("%.2u:%.2u:%.2u", hours, minutes, seconds % 60);
}

QString IntToBinStr(int width, QChar zero, QChar one, std::uint64_t value) {
    width = qBound(0, width, 64);
    QString bits;
    for (; value != 0; value >>= 1)
        bits.prepend((value & 1) ? one : zero);
    if (bits.size() < width)
        bits.prepend(QString(width - bits.size(), zero));
    return bits;
}

QString ExceptionBoxText(const TERecXchange& error) {
    // A translation whose placeholders do not match the English text falls back to it.
    const TVexaLang_Constant format = LangManager()->Constant("ExceptErrorStr");
    return QString::fromStdString(
        FormatText(format.Value, format.DefaultValue,
                   {error.MessageUtf8(), error.Command(), error.ErrorCode()}));
}

void ShowExceptionBox(const TERecXchange& error) {
    ShowMessageBox(ExceptionBoxText(error), ApplicationTitle(), MB_OK | MB_ICONERROR);
}

void ShowExceptionBox(const std::exception& error) {
    if (const auto* exchange = dynamic_cast<const TERecXchange*>(&error))
        ShowExceptionBox(*exchange);
    else
        ShowMessageBox(QString::fromStdString(error.what()), ApplicationTitle(), MB_ICONERROR);
}

QString SysErrorText(int errorCode) {
    // strerror follows LC_MESSAGES, which the application sets from the user's locale.
    static const locale_t neutral = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const char* text = neutral ? strerror_l(errorCode, neutral) : std::strerror(errorCode);
    return QString::fromLocal8Bit(text);
}

bool CanOpenFile(const QString& path, bool forWriting, int* error) {
    const TOpenedFile file(path, forWriting ? O_WRONLY : O_RDONLY);
    if (error != nullptr)
        *error = file.GetError();
    return file.IsOpen();
}

QString CantOpenText(const QString& name, int error) {
    return QString::fromStdString(GetLangConstant("CantOpenStr")) + QLatin1Char(' ') + name +
           QLatin1Char('\n') + QString::fromStdString(SystemReasonText(error));
}

void GetFileLocalTime(const QString& path, TSystemTime& time) {
    const TOpenedFile file(path, O_RDONLY);
    if (!file.IsOpen())
        return;
    struct stat info {};
    if (::fstat(file.Handle(), &info) != 0) {
        time = LocalTimeNow();
        return;
    }
    time =
        LocalSystemTime(info.st_mtim.tv_sec, static_cast<unsigned>(info.st_mtim.tv_nsec / 1000000));
}

QString FileDialogFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        const QString patterns =
            parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
        const qsizetype open = description.lastIndexOf(QLatin1Char('('));
        if (open < 0)
            description += QStringLiteral(" (") + patterns + QLatin1Char(')');
        else
            description = description.left(open) +
                          description.mid(open).replace(QLatin1Char(';'), QLatin1Char(' '));
        entries << description;
    }
    if (entries.isEmpty() && !filter.trimmed().isEmpty())
        entries << filter.trimmed();
    return entries.join(QStringLiteral(";;"));
}

TWaitCursor::TWaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

TWaitCursor::~TWaitCursor() {
    QApplication::restoreOverrideCursor();
}

QMargins WindowFrameMargins(const QWidget& window) {
    if (window.windowFlags().testFlag(Qt::FramelessWindowHint) ||
        window.windowType() == Qt::SplashScreen)
        return {};
    auto marginsOf = [](const QWidget& w) {
        return w.windowHandle() != nullptr ? w.windowHandle()->frameMargins() : QMargins();
    };
    const QMargins own = marginsOf(window);
    if (!own.isNull())
        return own;
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == &window || !other->isVisible() ||
            other->windowFlags().testFlag(Qt::FramelessWindowHint))
            continue;
        if (const QMargins margins = marginsOf(*other); !margins.isNull())
            return margins;
    }
    return {};
}

void KeepOnScreen(QWidget& window) {
    const QMargins margins = WindowFrameMargins(window);
    const QRect frame = window.geometry().marginsAdded(margins);
    const QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    const QSize room = area.size().shrunkBy(margins);
    const QSize size = window.size().boundedTo(room).expandedTo(window.minimumSize());
    if (size != window.size())
        window.resize(size);
    const QSize outer = window.size().grownBy(margins);
    // The frame's top-left corner: a top-level window's position is that of its frame.
    const int left =
        std::max(area.left(), std::min(frame.left(), area.right() + 1 - outer.width()));
    const int top = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - outer.height()));
    window.move(left, top);
}

int TitleBarWidth(const QString& title) {
    QFont font = QApplication::font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title) + 160;
}
