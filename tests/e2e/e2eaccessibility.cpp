/*
 * Gives end-to-end tests a client for an application's accessibility tree. start() launches a
 * private dbus-daemon session bus with its own runtime folder, asks that bus's org.a11y.Bus
 * service for the accessibility bus address, and opens named connections to both buses. prepare()
 * points an application run at the session bus; application() then polls the accessibility bus for
 * the connection owned by the run's process until its root has children. Every query goes through
 * call(), a blocking D-Bus call that gives an empty value on any error reply; searches walk
 * showing children depth first, and click() and scrollIntoView() pair screen extents with xdotool
 * input on the X server.
 */
#include "e2eaccessibility.h"

#include "e2eharness.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>

#include <atomic>

namespace quenmoss::e2e {

namespace {

// The AT-SPI interface that carries the Name and Parent properties and the GetRoleName,
// GetChildren and GetState methods used below.
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
// Object path of each application's root object: application() builds its root node from it, and
// topLevel() stops climbing when a parent has this path.
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
// Every blocking call waits at most this long, so an application that stops answering slows each
// query by up to five seconds rather than hanging the test.
constexpr int callTimeoutMs = 5000;

// AT-SPI state bits (AtspiStateType).
constexpr int stateChecked = 4;
// These are bit positions in the 64-bit set built by states(), not masks; isEnabled() needs both
// the Enabled and Sensitive bits.
constexpr int stateEnabled = 8;
constexpr int stateFocused = 12;
constexpr int stateSensitive = 24;
constexpr int stateShowing = 25;

// Properties.Get replies wrap the value in a D-Bus variant; this strips that one level and passes
// any other value through unchanged.
QVariant unwrap(const QVariant &value)
{
    if (value.canConvert<QDBusVariant>())
        return value.value<QDBusVariant>().variant();
    return value;
}

// Reads one AT-SPI object reference, a (so) structure of bus name and object path, from the
// argument's current position. children() calls it once per array element and parent() once on a
// single value, so the argument must sit at a structure.
AccessibleNode readReference(const QDBusArgument &argument)
{
    AccessibleNode node;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> node.service >> path;
    argument.endStructure();
    node.path = path.path();
    return node;
}

} // namespace

Accessibility::Accessibility() = default;

// Stopping here means the daemon and its activated services never outlive this object.
Accessibility::~Accessibility() { stop(); }

bool Accessibility::start(const XServer &server)
{
    // The counter is shared by every instance, so each start() in the process gets connection
    // names no other Accessibility is using; QDBusConnection keeps connections in a process-wide
    // table keyed by name.
    static std::atomic<int> serial{0};
    const int number = ++serial;
    m_sessionConnection = QStringLiteral("e2e-session-%1").arg(number);
    m_busConnection = QStringLiteral("e2e-a11y-%1").arg(number);
    m_display = server.display();

    // The launcher puts its socket in XDG_RUNTIME_DIR; a folder of our own keeps every
    // test program's accessibility bus apart, and short enough for a socket path.
    if (!m_runtime.isValid()) {
        m_error = QStringLiteral("no runtime folder");
        return false;
    }
    // Leaves the folder readable, writable and searchable by its owner only, as an XDG_RUNTIME_DIR
    // is expected to be.
    QFile::setPermissions(m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    m_sessionBus = std::make_unique<QProcess>();
    // The launcher, its bus and the registry leave with the session bus.
    endWithTestProgram(*m_sessionBus);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    // Removing the inherited addresses keeps the daemon and whatever it activates from reaching
    // the buses of the desktop the tests run under.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    m_sessionBus->setProcessEnvironment(environment);
    // --nofork keeps the daemon as this QProcess child so terminate() reaches it;
    // --print-address=1 writes its address to standard output.
    m_sessionBus->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                        QStringLiteral("--print-address=1")});
    if (!m_sessionBus->waitForStarted(10000)) {
        m_error = QStringLiteral("dbus-daemon did not start: ") + m_sessionBus->errorString();
        return false;
    }
    QByteArray address;
    // Output may arrive in pieces, so it is accumulated until a full line is there; the wait also
    // ends early if the daemon dies, within twenty seconds.
    const bool printed = waitUntil(
        [&] {
            address += m_sessionBus->readAllStandardOutput();
            return address.contains('\n') || m_sessionBus->state() == QProcess::NotRunning;
        },
        20000);
    // A true result from the wait can also mean the daemon exited without printing, so the newline
    // is checked again.
    if (!printed || !address.contains('\n')) {
        m_error = QStringLiteral("dbus-daemon gave no address: ") + QString::fromUtf8(m_sessionBus->readAllStandardError());
        return false;
    }
    // Only the text before the first newline is the address, with surrounding whitespace removed.
    m_sessionAddress = QString::fromUtf8(address.left(address.indexOf('\n')).trimmed());

    // Registered under m_sessionConnection so stop() can drop it by name.
    QDBusConnection session = QDBusConnection::connectToBus(m_sessionAddress, m_sessionConnection);
    if (!session.isConnected()) {
        m_error = QStringLiteral("cannot reach the session bus: ") + session.lastError().message();
        return false;
    }
    // Asking for the address starts the launcher, which starts the bus.
    QDBusMessage request = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    // Up to thirty seconds, since this single call may first have to activate the launcher and let
    // it bring up the accessibility bus.
    const QDBusMessage reply = session.call(request, QDBus::Block, 30000);
    // An error reply, for instance when no service can be activated for org.a11y.Bus, ends up here
    // with the daemon's message appended.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        m_error = QStringLiteral("no accessibility bus (is at-spi2-core installed?): ") + reply.errorMessage();
        return false;
    }
    const QString a11yAddress = reply.arguments().first().toString();
    // Opened under m_busConnection; call() and application() later look this connection up by that
    // name instead of holding it.
    QDBusConnection bus = QDBusConnection::connectToBus(a11yAddress, m_busConnection);
    if (!bus.isConnected()) {
        m_error = QStringLiteral("cannot reach the accessibility bus: ") + bus.lastError().message();
        return false;
    }
    return true;
}

// The named connections are dropped before the daemon is stopped; a second call finds the process
// already reset and only repeats the disconnects.
void Accessibility::stop()
{
    if (!m_busConnection.isEmpty())
        QDBusConnection::disconnectFromBus(m_busConnection);
    if (!m_sessionConnection.isEmpty())
        QDBusConnection::disconnectFromBus(m_sessionConnection);
    // The launcher leaves with the session bus, and takes its bus and registry along.
    if (m_sessionBus && m_sessionBus->state() != QProcess::NotRunning) {
        // SIGTERM first, with five seconds to exit, then SIGKILL and another five-second wait.
        m_sessionBus->terminate();
        if (!m_sessionBus->waitForFinished(5000)) {
            m_sessionBus->kill();
            m_sessionBus->waitForFinished(5000);
        }
    }
    m_sessionBus.reset();
}

// Must follow a successful start(); before that m_sessionAddress is empty and the run would get an
// empty bus address.
void Accessibility::prepare(AppRun &run) const
{
    run.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_sessionAddress);
    // Qt exports its tree only while an assistive technology asks, or with this set.
    run.setEnvironment(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
}

// Each poll lists the bus's names and looks only at unique names (those starting with ':'), so
// every connection is examined once and well-known aliases are skipped. A name matches when the
// bus reports its owner's process id equal to processId.
AccessibleNode Accessibility::application(qint64 processId, int timeoutMs)
{
    QDBusConnection bus(m_busConnection);
    AccessibleNode found;
    waitUntil(
        [&] {
            const QDBusReply<QStringList> names = bus.interface()->registeredServiceNames();
            // A failed listing ends this round only; waitUntil tries again about every forty
            // milliseconds until timeoutMs runs out.
            if (!names.isValid())
                return false;
            for (const QString &name : names.value()) {
                if (!name.startsWith(QLatin1Char(':')))
                    continue;
                const QDBusReply<uint> pid = bus.interface()->servicePid(name);
                if (!pid.isValid() || qint64(pid.value()) != processId)
                    continue;
                const AccessibleNode root{name, rootPath};
                // The tree is there once the root has windows.
                if (!children(root).isEmpty()) {
                    found = root;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    // On timeout found is still the default node, whose empty service makes isNull() true.
    if (found.isNull())
        m_error = QStringLiteral("process %1 published no accessible tree").arg(processId);
    return found;
}

// Builds a method call addressed to the node's bus name and path and blocks on the accessibility
// connection; the reply is returned whatever its type, and each caller checks for ReplyMessage
// itself.
QDBusMessage Accessibility::call(const AccessibleNode &node, const QString &interface, const QString &method,
                                 const QVariantList &arguments) const
{
    QDBusMessage message = QDBusMessage::createMethodCall(node.service, node.path, interface, method);
    message.setArguments(arguments);
    return QDBusConnection(m_busConnection).call(message, QDBus::Block, callTimeoutMs);
}

QString Accessibility::name(const AccessibleNode &node) const
{
    // Properties.Get takes the interface name and the property name, in that order.
    const QDBusMessage reply = call(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                    {accessibleInterface, QStringLiteral("Name")});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return unwrap(reply.arguments().first()).toString();
}

QString Accessibility::roleName(const AccessibleNode &node) const
{
    const QDBusMessage reply = call(node, accessibleInterface, QStringLiteral("GetRoleName"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().toString();
}

// GetChildren answers with one array of (so) references, read element by element; any error reply
// gives an empty list, which callers cannot tell apart from a leaf.
QList<AccessibleNode> Accessibility::children(const AccessibleNode &node) const
{
    QList<AccessibleNode> result;
    const QDBusMessage reply = call(node, accessibleInterface, QStringLiteral("GetChildren"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return result;
    // Complex reply types stay undemarshalled as a QDBusArgument that has to be walked by hand.
    const QDBusArgument argument = reply.arguments().first().value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd())
        result << readReference(argument);
    argument.endArray();
    return result;
}

AccessibleNode Accessibility::parent(const AccessibleNode &node) const
{
    const QDBusMessage reply = call(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                    {accessibleInterface, QStringLiteral("Parent")});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    const QVariant value = unwrap(reply.arguments().first());
    // A reply whose value is not a structure, for example a plain string, yields a null node.
    if (!value.canConvert<QDBusArgument>())
        return {};
    return readReference(value.value<QDBusArgument>());
}

// Climbs parents until one is the root and returns the node just below it, its top-level window.
// Example: button, panel, window, root: the first turn moves to panel, the second to window, and
// the third sees the root and returns window. A node directly under the root is its own top level.
AccessibleNode Accessibility::topLevel(const AccessibleNode &node) const
{
    AccessibleNode current = node;
    // The 64-step bound ends the walk on a chain of parents that never reaches the root.
    for (int depth = 0; depth < 64; ++depth) {
        const AccessibleNode up = parent(current);
        // A failed Parent read or a node naming itself as its parent ends the walk with a null
        // node.
        if (up.isNull() || up.path == current.path)
            return {};
        if (up.path == rootPath)
            return current;
        current = up;
    }
    return {};
}

QRect Accessibility::extents(const AccessibleNode &node) const
{
    // Coordinate type 0: the screen.
    const QDBusMessage reply =
        call(node, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"), {QVariant::fromValue(uint(0))});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // GetExtents answers with an (iiii) structure of x, y, width and height.
    const QDBusArgument argument = reply.arguments().first().value<QDBusArgument>();
    int x = 0, y = 0, width = 0, height = 0;
    argument.beginStructure();
    argument >> x >> y >> width >> height;
    argument.endStructure();
    return QRect(x, y, width, height);
}

QString Accessibility::text(const AccessibleNode &node) const
{
    // Offsets 0 and -1 ask for the whole text, from the first character through the last.
    const QDBusMessage reply =
        call(node, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"), {QVariant(0), QVariant(-1)});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().toString();
}

// GetState answers with an array of two 32-bit words: the first holds states 0 to 31, the second
// states 32 to 63. Example: a first word of 1<<25 with a second word of 0 gives bit 25, the
// showing state. Any error reply gives 0, so every state then reads as unset.
quint64 Accessibility::states(const AccessibleNode &node) const
{
    const QDBusMessage reply = call(node, accessibleInterface, QStringLiteral("GetState"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    QList<uint> words;
    const QVariant value = reply.arguments().first();
    // The array may arrive either as an undemarshalled argument or as an already converted list;
    // both paths fill the same list.
    if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        argument >> words;
    } else {
        words = value.value<QList<uint>>();
    }
    quint64 bits = 0;
    // A missing word leaves its 32 bits clear.
    if (!words.isEmpty())
        bits |= words.at(0);
    if (words.size() > 1)
        bits |= quint64(words.at(1)) << 32;
    return bits;
}

bool Accessibility::isShowing(const AccessibleNode &node) const { return states(node) & (quint64(1) << stateShowing); }

// Both the Enabled and the Sensitive bit must be set; either alone counts as disabled.
bool Accessibility::isEnabled(const AccessibleNode &node) const
{
    const quint64 bits = states(node);
    return (bits & (quint64(1) << stateEnabled)) && (bits & (quint64(1) << stateSensitive));
}

bool Accessibility::isChecked(const AccessibleNode &node) const { return states(node) & (quint64(1) << stateChecked); }

bool Accessibility::isFocused(const AccessibleNode &node) const { return states(node) & (quint64(1) << stateFocused); }

// Depth first and pre-order: a child is tested before its own children. Hidden children are
// skipped along with their whole subtrees. With firstOnly the check sits at the top of the loop,
// so after a match the descent into that child returns on its first child, and so does every
// enclosing loop.
void Accessibility::collect(const AccessibleNode &node, const std::function<bool(const AccessibleNode &)> &accept,
                            QList<AccessibleNode> &found, bool firstOnly) const
{
    for (const AccessibleNode &child : children(node)) {
        if (firstOnly && !found.isEmpty())
            return;
        if (!isShowing(child))
            continue;
        // An accepted node is still descended into, so findAll() can return a node and nodes
        // inside it.
        if (accept(child))
            found << child;
        collect(child, accept, found, firstOnly);
    }
}

QList<AccessibleNode> Accessibility::findAll(const AccessibleNode &root, const QString &name, const QString &role) const
{
    QList<AccessibleNode> found;
    collect(
        root,
        [&](const AccessibleNode &node) {
            // this->name is needed because the parameter hides the member function; each condition
            // is asked only when its filter is non-empty.
            return (name.isEmpty() || this->name(node) == name) && (role.isEmpty() || roleName(node) == role);
        },
        found, false);
    return found;
}

AccessibleNode Accessibility::findByPrefix(const AccessibleNode &root, const QString &prefix, const QString &role) const
{
    QList<AccessibleNode> found;
    collect(
        root,
        [&](const AccessibleNode &node) {
            // An empty prefix matches every showing object, since any name starts with it.
            return name(node).startsWith(prefix) && (role.isEmpty() || roleName(node) == role);
        },
        found, true);
    return found.isEmpty() ? AccessibleNode{} : found.first();
}

AccessibleNode Accessibility::find(const AccessibleNode &root, const QString &name, const QString &role) const
{
    QList<AccessibleNode> found;
    collect(
        root,
        [&](const AccessibleNode &node) {
            // Unlike findAll(), an empty name is not a wildcard here: it matches only objects
            // whose name reads as empty, which also covers objects whose Name could not be read.
            return this->name(node) == name && (role.isEmpty() || roleName(node) == role);
        },
        found, true);
    return found.isEmpty() ? AccessibleNode{} : found.first();
}

AccessibleNode Accessibility::waitFor(const AccessibleNode &root, const QString &name, const QString &role,
                                      int timeoutMs) const
{
    AccessibleNode found;
    // The assignment keeps the latest search result, so on timeout found is null.
    waitUntil([&] { return !(found = find(root, name, role)).isNull(); }, timeoutMs);
    if (found.isNull())
        m_error = QStringLiteral("no showing \"%1\" (%2) under %3").arg(name, role, root.path);
    return found;
}

// Looks only at the application's direct children, its top-level windows, and returns the first
// showing one whose name equals the title exactly.
AccessibleNode Accessibility::window(const AccessibleNode &application, const QString &title) const
{
    for (const AccessibleNode &child : children(application))
        if (name(child) == title && isShowing(child))
            return child;
    return {};
}

// Example: extents (0, 0, 100, 50) give QRect::center() (49, 24), since right and bottom are 99
// and 49 and each is averaged with integer division.
std::optional<QPoint> Accessibility::centre(const AccessibleNode &node) const
{
    const QRect rect = extents(node);
    if (rect.isEmpty())
        return std::nullopt;
    return rect.center();
}

bool Accessibility::click(const XServer &server, const AccessibleNode &node)
{
    // A node without extents fails here, before any scrolling is attempted.
    std::optional<QPoint> point = centre(node);
    if (!point) {
        m_error = QStringLiteral("\"%1\" has no place on screen").arg(name(node));
        return false;
    }
    // A widget scrolled out of its window still has extents; a click there would hit
    // whatever lies beneath.
    if (!scrollIntoView(server, node))
        return false;
    // Scrolling may have moved the node, so its centre is read again before clicking.
    point = centre(node);
    if (!point)
        return false;
    // Stays -1 when xdotool does not exit normally.
    int exitCode = -1;
    // No --sync: it waits for the pointer to move, for ever when it is already there.
    server.xdotool({QStringLiteral("mousemove"), QString::number(point->x()),
                    QString::number(point->y()), QStringLiteral("click"), QStringLiteral("1")},
                   &exitCode);
    if (exitCode != 0) {
        m_error = QStringLiteral("xdotool could not click");
        return false;
    }
    return true;
}

// Turns the wheel up to 40 times, pausing 50 ms after each turn, and rereads the window and node
// extents every time. A node with no top-level window counts as already in view.
bool Accessibility::scrollIntoView(const XServer &server, const AccessibleNode &node)
{
    const AccessibleNode window = topLevel(node);
    if (window.isNull())
        return true;
    for (int turn = 0; turn < 40; ++turn) {
        const QRect frame = extents(window);
        const std::optional<QPoint> point = centre(node);
        if (!point) {
            m_error = QStringLiteral("\"%1\" has no place on screen").arg(name(node));
            return false;
        }
        // Only the node's centre has to lie inside the window's frame, not the whole node.
        if (frame.contains(*point))
            return true;
        // Wheel down (5) for what lies below the window, up (4) for what lies above.
        const QString button = point->y() > frame.bottom() ? QStringLiteral("5") : QStringLiteral("4");
        // The wheel turns over the window's centre, so the scroll goes to whatever scrollable
        // widget lies under that point.
        server.xdotool({QStringLiteral("mousemove"), QString::number(frame.center().x()),
                        QString::number(frame.center().y()), QStringLiteral("click"), button});
        // A condition that is never met just pumps events for 50 ms, giving the application time
        // to repaint and update its extents.
        waitUntil([] { return false; }, 50);
    }
    m_error = QStringLiteral("\"%1\" stays outside its window").arg(name(node));
    return false;
}

// Each showing child takes one line indented two spaces per level, with role name, quoted name and
// screen extents; hidden children are left out with their subtrees, and the descent stops below
// depth 24.
QString Accessibility::dump(const AccessibleNode &root, int depth) const
{
    QString lines;
    for (const AccessibleNode &child : children(root)) {
        if (!isShowing(child))
            continue;
        const QRect rect = extents(child);
        // The first arg() call fills %1 to %3 with the indent, role and name; each later arg()
        // fills the lowest remaining marker, giving for instance "  push button \"OK\" (10,20
        // 80x30)" at depth 1.
        lines += QStringLiteral("%1%2 \"%3\" (%4,%5 %6x%7)\n")
                     .arg(QString(depth * 2, QLatin1Char(' ')), roleName(child), name(child))
                     .arg(rect.x())
                     .arg(rect.y())
                     .arg(rect.width())
                     .arg(rect.height());
        if (depth < 24)
            lines += dump(child, depth + 1);
    }
    return lines;
}

} // namespace quenmoss::e2e
