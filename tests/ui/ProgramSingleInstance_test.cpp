/*
 * Checks the single-instance guard from start to end. Each TInstanceProcess starts the helper
 * program as a separate process with a given instance name, extra arguments and X display. The
 * tests read the lines the helper prints and its exit code to tell which start became the first
 * instance and which handed over to it. The fixture points TMPDIR at a private temporary folder
 * before any helper starts, so the children inherit it and put their lock files and sockets there.
 * Other tests drive TSingleInstance inside the test process to check lock paths, server names and
 * how display-session strings are formed.
 */
#include <csignal>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "ui/SingleInstance.h"

// Two real processes: ProgramInstanceHelper claims the instance and reports
// what it saw.
namespace {

// Every wait in TInstanceProcess uses this bound, so a stuck helper costs at most 30 seconds per
// call before the expectation fails on an empty line or on -1.
constexpr int WaitMs = 30000; // generous: only a hang fails, never a slow machine

QString UniqueName(const char* what) {
    // The pid keeps concurrent runs of the suite apart and the suffix keeps each test's instance
    // apart, e.g. pid 4120 and "restore" give "QVVelaTest-4120-restore".
    return QStringLiteral("QVVelaTest-%1-%2").arg(QCoreApplication::applicationPid()).arg(what);
}

// The instances' lock files and sockets go to a folder of the test's own, removed afterwards:
// an instance the test kills leaves its lock file behind.
class ProgramSingleInstance : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Folder.isValid());
        // Both whether TMPDIR existed and its value are recorded, so TearDown can tell an unset
        // variable from an empty one and put back exactly that state.
        HadTemp = qEnvironmentVariableIsSet("TMPDIR");
        PreviousTemp = qgetenv("TMPDIR");
        // Folder was built before SetUp ran, so its own location comes from the old TMPDIR.
        // Everything created in the test body, including the helpers' environment, sees the new
        // one.
        qputenv("TMPDIR", QFile::encodeName(Folder.path()));
    }
    void TearDown() override {
        // Restoring rather than leaving the test folder's path keeps later tests in this process
        // from pointing at a folder that QTemporaryDir is about to delete.
        if (HadTemp)
            qputenv("TMPDIR", PreviousTemp);
        else
            qunsetenv("TMPDIR");
    }

    QTemporaryDir Folder;
    bool HadTemp = false;
    QByteArray PreviousTemp;
};

class TInstanceProcess {
public:
    // The helper runs offscreen; display names the X display its environment gives it.
    TInstanceProcess(const QString& name, QStringList extra = {},
                     const QString& display = QStringLiteral(":77")) {
        // Starts from the test process's environment, which already carries the fixture's TMPDIR,
        // so the helper uses the same private folder.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Removing WAYLAND_DISPLAY leaves DISPLAY as the only display variable. The display
        // argument alone then decides the helper's session, since the DisplaySession cases below
        // show Wayland taking precedence over X.
        env.remove("WAYLAND_DISPLAY");
        env.insert("DISPLAY", display);
        Process.setProcessEnvironment(env);
        // Only stderr is forwarded to the test's output, so stdout stays buffered for readLine in
        // NextLine.
        Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The instance name is always the first argument and extras such as --minimized follow it.
        Process.start(QStringLiteral(QUORVEX_INSTANCE_HELPER), QStringList{name} + extra);
    }
    ~TInstanceProcess() {
        // A helper still running when the object goes out of scope is killed and reaped, so no
        // test leaves a process holding its instance after it ends.
        if (Process.state() != QProcess::NotRunning) {
            Process.kill();
            Process.waitForFinished(WaitMs);
        }
    }
    // The next line the helper prints, or "" when it ended or hung.
    QString NextLine() {
        // Keeps waiting until a whole line is buffered, so a partial line without its newline is
        // never returned early.
        while (!Process.canReadLine()) {
            // On a timeout or the end of the process, a line that arrived with the last data is
            // still returned; otherwise the empty string tells the caller nothing came.
            if (!Process.waitForReadyRead(WaitMs))
                return Process.canReadLine() ? QString::fromUtf8(Process.readLine()).trimmed()
                                             : QString();
        }
        return QString::fromUtf8(Process.readLine()).trimmed();
    }
    int ExitCode() {
        Process.waitForFinished(WaitMs);
        // An abnormal end such as a crash or kill gives -1, so it cannot match the 0 or 3 that the
        // tests expect.
        return Process.exitStatus() == QProcess::NormalExit ? Process.exitCode() : -1;
    }
    QProcess Process;
};

TEST_F(ProgramSingleInstance, SecondStartRestoresTheMinimisedFirstAndEnds) {
    const QString name = UniqueName("restore");
    TInstanceProcess first(name, {"--minimized"});
    // An assertion, because every later step needs this process to own the instance. It reports
    // that it started minimised.
    ASSERT_EQ(first.NextLine(), "first minimized=1");

    TInstanceProcess second(name);
    EXPECT_EQ(second.NextLine(), "second");
    // A start that hands over must end with exit code 3, unlike the 0 from a first instance that
    // ends normally.
    EXPECT_EQ(second.ExitCode(), 3);

    // The handover restores the minimised first instance, which reports minimized=0 and then ends
    // with 0.
    EXPECT_EQ(first.NextLine(), "activated minimized=0");
    EXPECT_EQ(first.ExitCode(), 0);
}

TEST_F(ProgramSingleInstance, AfterTheFirstEndsTheNextStartIsFirstAgain) {
    const QString name = UniqueName("sequence");
    {
        TInstanceProcess first(name);
        ASSERT_EQ(first.NextLine(), "first minimized=0");
        TInstanceProcess second(name);
        EXPECT_EQ(second.ExitCode(), 3);
        EXPECT_EQ(first.ExitCode(), 0); // it ends after its activation
    }
    // A start after the first one has ended must claim the instance afresh instead of handing over
    // to a stale owner.
    TInstanceProcess again(name);
    EXPECT_EQ(again.NextLine(), "first minimized=0");
}

TEST_F(ProgramSingleInstance, ALockLeftByAKilledInstanceDoesNotBlockTheNextStart) {
    const QString name = UniqueName("killed");
    {
        TInstanceProcess crashed(name);
        ASSERT_EQ(crashed.NextLine(), "first minimized=0");
        ::kill(static_cast<pid_t>(crashed.Process.processId()), SIGKILL);
        // The SIGKILL above gives the helper no chance to release its lock. The wait reaps it so
        // its pid is gone before the next start.
        crashed.Process.waitForFinished(WaitMs);
    }
    TInstanceProcess next(name);
    // The leftover lock file must be treated as stale, so this start becomes first instead of
    // giving up.
    EXPECT_EQ(next.NextLine(), "first minimized=0");
}

TEST_F(ProgramSingleInstance, AFirstInstanceWithoutItsWindowYetLetsTheSecondSimplyEnd) {
    // The first holds the lock but does not listen yet: the second gives up and
    // ends.
    TSingleInstance probe(UniqueName("nowindow"));
    // Shows that the fixture's TMPDIR reaches TSingleInstance's lock location.
    EXPECT_TRUE(probe.LockPath().startsWith(Folder.path() + QLatin1Char('/')));
    QLockFile held(probe.LockPath());
    // This QLockFile in the test process plays a first instance that holds the lock but runs no
    // server. tryLock(0) returns at once instead of waiting.
    ASSERT_TRUE(held.tryLock(0));
    EXPECT_FALSE(probe.Claim());
}

TEST_F(ProgramSingleInstance, TwoNamesAreTwoInstances) {
    TSingleInstance a(UniqueName("a"));
    TSingleInstance b(UniqueName("b"));
    EXPECT_TRUE(a.Claim());
    EXPECT_TRUE(b.Claim());
    // Distinct names give distinct locks and servers, so both claims succeed within one process.
    EXPECT_NE(a.ServerName(), b.ServerName());
    // The user id stands between dashes in the server name, so the same instance name under two
    // users gives two servers.
    EXPECT_TRUE(a.ServerName().contains(QStringLiteral("-%1-").arg(::getuid())));
}

// The lock is held per display session: a start on another display is a first instance
// there, a start on the same display hands over to the first.
TEST_F(ProgramSingleInstance, EachDisplayHasItsOwnInstance) {
    const QString name = UniqueName("displays");
    TInstanceProcess on77(name, {}, QStringLiteral(":77"));
    ASSERT_EQ(on77.NextLine(), "first minimized=0");
    // A different display number is a different session, so this start with the same name becomes
    // first as well.
    TInstanceProcess on78(name, {}, QStringLiteral(":78.0"));
    EXPECT_EQ(on78.NextLine(), "first minimized=0");

    // ":77.0" is display 77 with the screen written out, so it hands over to on77 instead of
    // starting a new instance.
    TInstanceProcess again77(name, {}, QStringLiteral(":77.0"));
    EXPECT_EQ(again77.NextLine(), "second");
    EXPECT_EQ(again77.ExitCode(), 3);
    EXPECT_EQ(on77.NextLine(), "activated minimized=0");
    EXPECT_EQ(on77.ExitCode(), 0);
}

TEST(SingleInstanceNames, OneNamePerDisplaySession) {
    // Arguments in order: Wayland display, X display, login session. C strings keep the table
    // below short.
    const auto session = [](const char* wayland, const char* x11, const char* login) {
        return TSingleInstance::DisplaySession(QString::fromUtf8(wayland), QString::fromUtf8(x11),
                                               QString::fromUtf8(login));
    };
    struct TCase {
        const char* Name;
        QString A;
        QString B;
        bool Same;
    } cases[] = {
        {"two X displays", session("", ":77", ""), session("", ":78", ""), false},
        {"one X display, two screens", session("", ":77", "3"), session("", ":77.1", "4"), true},
        {"screen number written or not", session("", ":0", ""), session("", ":0.0", ""), true},
        {"forwarded and local display", session("", "localhost:10.0", ""), session("", ":10", ""),
         false},
        {"Wayland before X", session("wayland-0", ":1", ""), session("wayland-0", ":2", ""), true},
        {"two Wayland displays", session("wayland-0", "", ""), session("wayland-1", "", ""), false},
        {"login sessions without a display", session("", "", "3"), session("", "", "4"), false},
        {"odd characters that read alike", session("", "a:1", ""), session("", "a/1", ""), false},
        {"none at all", session("", "", ""), session("", "", ""), true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Whether a pair compares equal must match Same. Both names are printed on a mismatch.
        EXPECT_EQ(c.A == c.B, c.Same) << c.A.toStdString() << " " << c.B.toStdString();
        for (const QString& name : {c.A, c.B}) {
            // Each produced name must be non-empty, at most 40 characters and made only of
            // letters, digits, dot, underscore and dash.
            EXPECT_FALSE(name.isEmpty());
            EXPECT_LE(name.size(), 40);
            for (const QChar ch : name)
                EXPECT_TRUE(ch.isLetterOrNumber() || ch == u'.' || ch == u'_' || ch == u'-')
                    << name.toStdString();
        }
    }
    // A 200-character host must still give a session name of 40 characters or fewer.
    const QString longDisplay = QStringLiteral("host.") + QString(200, u'x') + QStringLiteral(":0");
    EXPECT_LE(TSingleInstance::DisplaySession({}, longDisplay, {}).size(), 40);
    // InstanceName must carry the display session through, so one program name and user id 1000
    // still give two names on displays 77 and 78.
    EXPECT_NE(TSingleInstance::InstanceName("QVVela", 1000, session("", ":77", "")),
              TSingleInstance::InstanceName("QVVela", 1000, session("", ":78", "")));
}

} // namespace
