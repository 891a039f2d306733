#include "ui/SingleInstance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QWidget>
#include <QtNetwork/QLocalSocket>

namespace {

constexpr int SendTimeoutMs = 2000;
constexpr qsizetype MaxMessageSize = 64;
// Socket paths are short (108 bytes on Linux); a longer session keeps its start and a digest.
constexpr qsizetype MaxSessionLength = 40;

// Letters, digits, '.', '_' and '-' stay; anything else becomes '_'.
QString FileNamePart(const QString& text) {
    QString part;
    for (const QChar c : text) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                           (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-';
        part += plain ? c : QChar(u'_');
    }
    return part;
}

// An X display names its screen after the last dot behind the colon; the screen is not a
// session of its own.
QString WithoutScreen(const QString& display) {
    const qsizetype colon = display.lastIndexOf(u':');
    const qsizetype dot = display.lastIndexOf(u'.');
    return colon >= 0 && dot > colon ? display.left(dot) : display;
}

} // namespace

QString TSingleInstance::DisplaySession(const QString& waylandDisplay, const QString& x11Display,
                                        const QString& loginSession) {
    QString session;
    if (!waylandDisplay.isEmpty())
        session = QStringLiteral("w") + waylandDisplay;
    else if (!x11Display.isEmpty())
        session = QStringLiteral("x") + WithoutScreen(x11Display);
    else if (!loginSession.isEmpty())
        session = QStringLiteral("s") + loginSession;
    else
        return QStringLiteral("nosession");
    // The text after the kind letter is read as is, so two sessions never share a name
    // because their odd characters were replaced alike.
    const QByteArray digest =
        QCryptographicHash::hash(session.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    const QString part = FileNamePart(session);
    if (part == session && part.size() <= MaxSessionLength)
        return part;
    return part.left(MaxSessionLength - 13) + u'-' + QString::fromLatin1(digest);
}

QString TSingleInstance::CurrentDisplaySession() {
    return DisplaySession(qEnvironmentVariable("WAYLAND_DISPLAY"), qEnvironmentVariable("DISPLAY"),
                          qEnvironmentVariable("XDG_SESSION_ID"));
}

QString TSingleInstance::InstanceName(const QString& baseName, qulonglong userId,
                                      const QString& session) {
    return QStringLiteral("%1-%2-%3").arg(baseName).arg(userId).arg(session);
}

TSingleInstance::TSingleInstance(const QString& baseName, QObject* parent)
    : TSingleInstance(baseName, CurrentDisplaySession(), parent) {}

TSingleInstance::TSingleInstance(const QString& baseName, const QString& session, QObject* parent)
    : QObject(parent), Name(InstanceName(baseName, static_cast<qulonglong>(::getuid()), session)),
      Lock(QDir(QDir::tempPath()).filePath(Name + QStringLiteral(".lock"))) {
    // Only a lock whose process is gone counts as stale, never an old one of a live process.
    Lock.setStaleLockTime(0);
}

TSingleInstance::~TSingleInstance() {
    if (Server)
        Server->close();
    if (Lock.isLocked())
        Lock.unlock();
}

QString TSingleInstance::LockPath() const {
    return QDir(QDir::tempPath()).filePath(Name + QStringLiteral(".lock"));
}

bool TSingleInstance::Claim() {
    if (!Lock.tryLock(0)) {
        // The lock is taken, or cannot be made at all; in both cases hand over and end
        // rather than run two instances over one settings file.
        SendActivate(Name);
        return false;
    }
    // We hold the lock, so a socket file left by a crashed instance is ours to remove.
    QLocalServer::removeServer(Name);
    Server = std::make_unique<QLocalServer>();
    Server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(Server.get(), &QLocalServer::newConnection, this, &TSingleInstance::AcceptConnections);
    if (!Server->listen(Name))
        qWarning("Single instance: cannot listen on %s: %s", qPrintable(Name),
                 qPrintable(Server->errorString()));
    return true;
}

void TSingleInstance::AcceptConnections() {
    while (QLocalSocket* socket = Server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine(MaxMessageSize).trimmed();
                if (line == ActivateMessage)
                    emit ActivateRequested();
            }
            // A peer that sends no line end within the limit is not one of ours.
            if (socket->bytesAvailable() > MaxMessageSize)
                socket->abort();
        });
    }
}

bool TSingleInstance::SendActivate(const QString& serverName) {
    QLocalSocket socket;
    socket.connectToServer(serverName);
    // A first instance that is not listening yet has no window to raise; we simply end.
    if (!socket.waitForConnected(SendTimeoutMs))
        return false;
    socket.write(QByteArray(ActivateMessage) + '\n');
    const bool sent = socket.waitForBytesWritten(SendTimeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(SendTimeoutMs);
    return sent;
}

void TSingleInstance::BringToFront(QWidget& window) {
    if (window.isMinimized())
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}
