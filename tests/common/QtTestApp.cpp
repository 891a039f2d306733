// One QApplication for the whole test executable, alive from the first test to the last.
#include <gtest/gtest.h>
#include <map>
#include <memory>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QProcessEnvironment>
#include <QStyle>
#include <QTimer>

#include "tests/support/SharedState.h"
#include "tests/support/TempDir.h"

namespace {

// A modal dialog that nobody answers would hold its test until the time-out of the whole
// run. One that stays open this long is a failure of its test, and is cancelled.
constexpr int StrayModalLimitMs = 20000;

class TStrayModalWatch {
public:
    TStrayModalWatch() {
        QObject::connect(&Timer, &QTimer::timeout, [this] { Check(); });
        Timer.start(250);
    }

private:
    void Check() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != Seen) {
            Seen = modal;
            Open.restart();
            return;
        }
        if (modal == nullptr || Open.elapsed() < StrayModalLimitMs)
            return;
        const auto* box = qobject_cast<QMessageBox*>(modal);
        ADD_FAILURE() << "a modal " << modal->metaObject()->className()
                      << " stayed open without an answer"
                      << (box != nullptr ? ": " + box->text().toStdString() : std::string());
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        Seen = nullptr;
    }

    QTimer Timer;
    QPointer<QWidget> Seen;
    QElapsedTimer Open;
};

// The Qt side of the process that a test may change. The program's own globals are added by
// the tests that link them (ProgramState.cpp).
void AddQtSharedStates() {
    using testsupport::AddSharedState;
    AddSharedState(
        {"current folder", [] { return QDir::currentPath().toStdString(); },
         [](const std::string& path) { QDir::setCurrent(QString::fromStdString(path)); }});
    AddSharedState({"default locale", [] { return QLocale().name().toStdString(); },
                    [](const std::string& name) {
                        QLocale::setDefault(name == "C" ? QLocale::c()
                                                        : QLocale(QString::fromStdString(name)));
                    }});
    AddSharedState({"environment",
                    [] {
                        QStringList pairs = QProcessEnvironment::systemEnvironment().toStringList();
                        pairs.sort();
                        return pairs.join(u'\n').toStdString();
                    },
                    {}});
    AddSharedState({"override cursor",
                    [] { return std::string(QApplication::overrideCursor() ? "set" : "none"); },
                    [](const std::string&) {
                        while (QApplication::overrideCursor() != nullptr)
                            QApplication::restoreOverrideCursor();
                    }});
    AddSharedState({"application palette",
                    [] {
                        const QPalette palette = QApplication::palette();
                        std::string colours;
                        for (int role = 0; role < QPalette::NColorRoles; ++role)
                            colours +=
                                palette.color(QPalette::ColorRole(role)).name().toStdString();
                        return colours;
                    },
                    {}});
    AddSharedState(
        {"application font", [] { return QApplication::font().toString().toStdString(); }, {}});
    AddSharedState({"style", [] { return QApplication::style()->name().toStdString(); }, {}});
    // Qt's own texts (its buttons and dialogs) follow the translators installed.
    AddSharedState(
        {"Qt's own texts",
         [] { return QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString(); },
         {}});
    AddSharedState({"windows left shown",
                    [] {
                        QStringList shown;
                        for (QWidget* window : QApplication::topLevelWidgets()) {
                            const Qt::WindowType type = window->windowType();
                            // Tool tips and menus close by themselves.
                            if (window->isVisible() && type != Qt::ToolTip && type != Qt::Popup)
                                shown << QString::fromLatin1(window->metaObject()->className()) +
                                             u' ' + window->objectName();
                        }
                        shown.sort();
                        return shown.join(u',').toStdString();
                    },
                    {}});
}

// Compares the shared states before and after each test.
class TSharedStateGuard : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        Before.clear();
        for (const testsupport::TSharedState& state : testsupport::SharedStates())
            Before[state.Name] = state.Read();
    }
    void OnTestEnd(const ::testing::TestInfo& test) override {
        for (const testsupport::TSharedState& state : testsupport::SharedStates()) {
            const std::string before = Before[state.Name];
            const std::string after = state.Read();
            if (after == before)
                continue;
            ADD_FAILURE() << test.test_suite_name() << "." << test.name() << " left the "
                          << state.Name << " changed; a later test in this process sees it.\n"
                          << "  before: " << before << "\n  after:  " << after;
            if (state.Restore)
                state.Restore(before);
        }
    }

    std::map<std::string, std::string> Before;
};

class TQtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "quorvex_test";
        static char* argv[] = {name, nullptr};
        // Without a display the tests still run, on the off-screen platform.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
            qEnvironmentVariableIsEmpty("DISPLAY")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        // What the program keeps in its data folder (copies of blocks being rewritten, the
        // trash) goes to a folder of the run's own, never to the user's.
        DataHome = std::make_unique<testsupport::TTempDir>();
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(DataHome->Path.string()));
        // Without a runtime folder of the session's, Qt would make one in the temporary
        // folder and leave it there: the run brings its own (mkdtemp makes it private, as
        // Qt asks) and removes it.
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
            RuntimeDir = std::make_unique<testsupport::TTempDir>();
            qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(RuntimeDir->Path.string()));
        }
        App = new QApplication(argc, argv);
        // Number texts in the tests are written the C way, whatever the machine's locale.
        QLocale::setDefault(QLocale::c());
        Watch = new TStrayModalWatch;
        AddQtSharedStates();
        // Appended after the result printer, so its end of a test comes first and a failure
        // it adds shows with the test.
        ::testing::UnitTest::GetInstance()->listeners().Append(new TSharedStateGuard);
    }
    void TearDown() override {
        delete Watch;
        Watch = nullptr;
        delete App;
        App = nullptr;
        qunsetenv("XDG_DATA_HOME");
        DataHome.reset();
        if (RuntimeDir) {
            qunsetenv("XDG_RUNTIME_DIR");
            RuntimeDir.reset();
        }
    }

private:
    std::unique_ptr<testsupport::TTempDir> DataHome;
    std::unique_ptr<testsupport::TTempDir> RuntimeDir;
    QApplication* App = nullptr;
    TStrayModalWatch* Watch = nullptr;
};

const auto* const Registered = ::testing::AddGlobalTestEnvironment(new TQtApplicationEnvironment);

} // namespace
