#pragma once

#include <memory>

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QtNetwork/QLocalServer>

class QWidget;

// The one-instance rule across processes of one user in one display session: the first process
// holds a lock file and listens on a local socket; a later one finds the lock taken, sends
// "activate" to the first and is told to end. Both names carry the user id and the display
// session, so two users, or one user on two displays, each get their own instance.
class TSingleInstance : public QObject {
    Q_OBJECT

public:
    static constexpr const char* DefaultName = "QVVela";
    static constexpr const char* ActivateMessage = "activate";

    // The names follow the display session of this process's environment.
    explicit TSingleInstance(const QString& baseName = DefaultName, QObject* parent = nullptr);
    // The names follow the given display session (DisplaySession).
    TSingleInstance(const QString& baseName, const QString& session, QObject* parent = nullptr);
    ~TSingleInstance() override;

    // True for the first instance (it now holds the lock and listens). False when another
    // instance holds the lock; "activate" has then been sent to it when it listens already.
    bool Claim();

    QString ServerName() const { return Name; }

    // The display session a process runs in, as a part of a file name: its Wayland display,
    // else its X display without the screen number (":0" and ":0.0" are one display), else
    // its login session; "nosession" without any. Only letters, digits, '.', '_' and '-'.
    static QString DisplaySession(const QString& waylandDisplay, const QString& x11Display,
                                  const QString& loginSession);
    // The same from this process's environment (WAYLAND_DISPLAY, DISPLAY, XDG_SESSION_ID).
    static QString CurrentDisplaySession();
    // The lock and server name: the base name, the user id and the session.
    static QString InstanceName(const QString& baseName, qulonglong userId, const QString& session);
    // What the first instance does with its main window on a request: restore it when it is
    // minimised, show it, raise it and give it the focus.
    static void BringToFront(QWidget& window);
    QString LockPath() const;

signals:
    // A later start asked the first instance to come to the front.
    void ActivateRequested();

private:
    void AcceptConnections();
    static bool SendActivate(const QString& serverName);

    QString Name;
    QLockFile Lock;
    std::unique_ptr<QLocalServer> Server;
};
