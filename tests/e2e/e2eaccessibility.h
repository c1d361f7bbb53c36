#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

// Finding the widgets of a running quenmoss the way a script sees a Linux desktop: over
// AT-SPI, the accessibility bus. Each test program gets a private session bus whose
// activated AT-SPI launcher starts the accessibility bus in a runtime folder of its own,
// so parallel tests never meet. Qt exports the accessible name (the visible label, or the
// name a widget sets), the role, the states and the on-screen extents, not objectNames,
// so widgets are found by name and role.
namespace quenmoss::e2e {

class AppRun;
class XServer;

// One object of an application's accessible tree.
struct AccessibleNode {
    QString service;
    QString path;
    bool isNull() const { return service.isEmpty(); }
};

class Accessibility {
public:
    Accessibility();
    ~Accessibility();
    Accessibility(const Accessibility &) = delete;
    Accessibility &operator=(const Accessibility &) = delete;

    // Starts the session bus for this display and connects to its accessibility bus;
    // false with the reason in error() when either is missing.
    bool start(const XServer &server);
    void stop();
    QString error() const { return m_error; }

    // The environment a run needs to publish its widgets on this bus.
    void prepare(AppRun &run) const;

    // The root of the process's tree, once it is there.
    AccessibleNode application(qint64 processId, int timeoutMs = 20000);

    QString name(const AccessibleNode &node) const;
    QString roleName(const AccessibleNode &node) const;
    QList<AccessibleNode> children(const AccessibleNode &node) const;
    // Screen coordinates; an empty rectangle when the object has none.
    QRect extents(const AccessibleNode &node) const;
    // The text of an editable or read-only text object.
    QString text(const AccessibleNode &node) const;
    bool isShowing(const AccessibleNode &node) const;
    bool isEnabled(const AccessibleNode &node) const;
    bool isChecked(const AccessibleNode &node) const;
    bool isFocused(const AccessibleNode &node) const;

    // Every showing object under `root` (depth first, root excluded) whose name equals
    // `name` (any name when empty) and whose role name equals `role` (any role when
    // empty). Hidden subtrees (other stack pages, closed popups) are skipped.
    QList<AccessibleNode> findAll(const AccessibleNode &root, const QString &name, const QString &role = {}) const;
    // The first such object whose name starts with `prefix`.
    AccessibleNode findByPrefix(const AccessibleNode &root, const QString &prefix, const QString &role = {}) const;
    AccessibleNode find(const AccessibleNode &root, const QString &name, const QString &role = {}) const;
    // Polls until find() gives an object.
    AccessibleNode waitFor(const AccessibleNode &root, const QString &name, const QString &role = {},
                           int timeoutMs = 20000) const;
    // A showing top-level window of the application with this title.
    AccessibleNode window(const AccessibleNode &application, const QString &title) const;

    // Clicks the object's centre with the X pointer. False (with the reason in error())
    // when it has no place on screen.
    bool click(const XServer &server, const AccessibleNode &node);
    // Turns the mouse wheel over the object's window until its centre lies inside the
    // window; false when it cannot be brought there.
    bool scrollIntoView(const XServer &server, const AccessibleNode &node);
    // The centre of the object on screen.
    std::optional<QPoint> centre(const AccessibleNode &node) const;

    // The top-level window that holds the object.
    AccessibleNode topLevel(const AccessibleNode &node) const;

    // Renders the subtree, one object a line, for failure messages.
    QString dump(const AccessibleNode &root, int depth = 0) const;

private:
    QDBusMessage call(const AccessibleNode &node, const QString &interface, const QString &method,
                      const QVariantList &arguments = {}) const;
    quint64 states(const AccessibleNode &node) const;
    AccessibleNode parent(const AccessibleNode &node) const;
    void collect(const AccessibleNode &node, const std::function<bool(const AccessibleNode &)> &accept,
                 QList<AccessibleNode> &found, bool firstOnly) const;

    std::unique_ptr<QProcess> m_sessionBus;
    QTemporaryDir m_runtime;
    QString m_sessionAddress;
    QString m_display;
    QString m_sessionConnection;
    QString m_busConnection;
    mutable QString m_error;
};

} // namespace quenmoss::e2e
