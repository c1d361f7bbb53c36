/*
 * Shared helpers for the start-up benchmarks: fresh per-run user folders filled with data files
 * written through the real stores, child processes timed from just before their start, an X client
 * that times map notifications of top-level windows, and readings from /proc. The two start
 * functions follow the same path: make and fill a FreshHome, drain queued X events, let Launch
 * note the monotonic time and start the child, then take the arrival time of the first matching
 * map on the root from MapWatcher::waitForMap. The MapWatcher must exist before any launch, so
 * that it already listens on the root. Compositor polls that same watcher for the manager
 * selection.
 */
#include "launchbench.h"

#include "base/atomicwriter.h"
#include "base/date.h"
#include "garden/flowercatalog.h"
#include "garden/gardenstate.h"
#include "platform/settingskeys.h"
#include "platform/usersettings.h"
#include "support/coroutinetest.h"
#include "tasks/taskstore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace quenmoss::bench {

// A non-empty environment value wins over the path compiled into this build.
QString quenmossBinary()
{
    // Another build's binary (a baseline) measured by this build's benchmark.
    const QString other = qEnvironmentVariable("QUENMOSS_BENCH_BINARY");
    return other.isEmpty() ? QStringLiteral(QUENMOSS_BINARY) : other;
}
QString bareBinary() { return QStringLiteral(BARE_TOOL_WINDOW_BINARY); }

// A monotonic clock, so wall-clock adjustments during a run cannot shift a measured interval.
double monotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// --- Fresh user ---

FreshHome::FreshHome()
{
    // All three folders exist before anything is written or launched. They sit inside m_root, so
    // they are removed with it.
    for (const QString &folder : {dataHome(), configHome(), tmpDir()})
        QDir().mkpath(folder);
}

QString FreshHome::dataHome() const { return QDir(m_root.path()).filePath(QStringLiteral("data")); }
QString FreshHome::configHome() const { return QDir(m_root.path()).filePath(QStringLiteral("config")); }
QString FreshHome::tmpDir() const { return QDir(m_root.path()).filePath(QStringLiteral("tmp")); }
QString FreshHome::dataFolder() const { return QDir(dataHome()).filePath(QStringLiteral("com.fennorth.Quenmoss")); }

// Creates the named folder under this home's temporary folder and limits it to its owner (mode
// 0700).
QString FreshHome::benchmarkStore(const QString &name) const
{
    const QString path = QDir(tmpDir()).filePath(name);
    QDir().mkpath(path);
    ::chmod(QFile::encodeName(path).constData(), 0700);
    return path;
}

// Points XDG_DATA_HOME, XDG_CONFIG_HOME and TMPDIR at this home, so a launched child reads and
// writes only these fresh folders. Every other variable is inherited.
QProcessEnvironment FreshHome::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    environment.insert(QStringLiteral("TMPDIR"), tmpDir());
    return environment;
}

// --- Data files ---

void writeTasks(const QString &folder, int count, int active)
{
    // The first `active` records are in progress. They were made (i+1)·10 minutes ago, and their
    // deadlines start one hour ahead, 15 minutes apart: record 7 is due 1 h + 105 min from now.
    // The rest begin 90 days back, one hour apart, and by i % 3 become completed, ruined or
    // recalled. With 1000 and 8, record 8 is recalled.
    const Date now{double(QDateTime::currentSecsSinceEpoch())};
    const Date longAgo = now.adding(-90 * 86400.0);
    std::vector<TaskRecord> records;
    records.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        TaskRecord r;
        r.id = QUuid::createUuid();
        r.title = i % 3 == 0 ? "整理第 " + std::to_string(i) + " 周的周报并发给团队" : "Task number " + std::to_string(i);
        r.tag = i % 4 == 3 ? std::nullopt : std::optional(allTaskTags[std::size_t(i % 3)]);
        r.urgency = allUrgencies[std::size_t(i % 3)];
        if (i < active) {
            r.createdAt = now.adding(-600.0 * (i + 1));
            r.visualStartAt = r.createdAt;
            r.deadline = now.adding(3600.0 + 900.0 * i);
            r.status = TaskStatus::active;
        } else {
            r.createdAt = longAgo.adding(3600.0 * i);
            r.visualStartAt = r.createdAt;
            r.deadline = r.createdAt.adding(7200);
            switch (i % 3) {
            case 0:
                r.status = TaskStatus::completed;
                r.completedAt = r.createdAt.adding(1800);
                break;
            case 1:
                r.status = TaskStatus::ruined;
                r.ruinedAt = r.deadline;
                break;
            default:
                r.status = TaskStatus::recalled;
                r.ruinedAt = r.deadline;
                r.recalledAt = r.deadline.adding(600);
                break;
            }
        }
        records.push_back(std::move(r));
    }
    // The file is written through TaskStore, so its format is whatever the store itself saves, and
    // the program reads it as a real user's file.
    TaskStore store(folder);
    testing::await(store.load());
    testing::await(store.save(std::move(records), now));
}

void writeGarden(const QString &folder, int flowers)
{
    const Date now{double(QDateTime::currentSecsSinceEpoch())};
    // Flowers take catalog species in turn. Their cells step by 37 modulo gardenCellCount, so they
    // scatter instead of filling neighbouring cells, and the anchor runs from 0.1 to 0.82 in steps
    // of 0.08. Flower 0 was obtained `flowers` hours ago and the last one an hour ago.
    GardenState state = GardenState::empty(now);
    const auto &catalog = FlowerSpeciesDefinition::catalog();
    for (int i = 0; i < flowers; ++i) {
        const auto &species = catalog[std::size_t(i) % catalog.size()];
        FlowerSpecimen flower;
        flower.id = FlowerSpecimen::deterministicID(uint64_t(i) * 7919 + 1);
        flower.speciesID = species.id;
        flower.rarity = species.rarity;
        flower.cellIndex = (i * 37) % gardenCellCount;
        flower.anchorInCell = 0.1 + 0.8 * double(i % 10) / 10.0;
        flower.appearanceSeed = uint64_t(i + 1) * 0x9E3779B97F4A7C15ULL;
        flower.obtainedAt = now.adding(-3600.0 * (flowers - i));
        state.flowers.push_back(flower);
    }
    // Every cell gets a density from 4 to 12, cycling with the cell index.
    for (int i = 0; i < gardenCellCount; ++i)
        state.cells[std::size_t(i)].density = uint16_t(4 + i % 9);
    state.totalCompletions = 1000;
    // Validated before encoding, so the file holds the state as GardenState accepts it.
    state.validate();
    const std::string bytes = state.encoded();
    QDir().mkpath(folder);
    writeDataAtomically(QByteArray(bytes.data(), qsizetype(bytes.size())),
                        QDir(folder).filePath(QStringLiteral("garden.json")));
}

// Marks the welcome as confirmed in the settings file under the fresh config home. If the file
// cannot be synced the process exits with status 2, since runs without it would not match an
// everyday start.
void writeWelcomeSeen(const QString &configHome)
{
    UserSettings settings(QDir(configHome).filePath(QStringLiteral("com.fennorth.Quenmoss/settings.json")));
    settings.setValue(SettingsKeys::welcomeConfirmed, true);
    if (!settings.sync()) {
        std::fputs("could not write the settings\n", stderr);
        std::exit(2);
    }
}

// --- X ---

namespace {

// Interns the atom with only_if_exists off, so it is created when absent. Gives XCB_ATOM_NONE if
// the request fails.
xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// A connection to the display's default screen; null when there is no display.
xcb_connection_t *connectToScreen(xcb_screen_t **screen, int *screenNumber)
{
    // xcb_connect reads DISPLAY and stores the screen number it names. The setup's screen list is
    // then walked to that entry.
    xcb_connection_t *c = xcb_connect(nullptr, screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < *screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    *screen = screens.data;
    return c;
}

} // namespace

// Without a display the connection stays null, and readyForBench reports it.
MapWatcher::MapWatcher()
{
    int screenNumber = 0;
    xcb_screen_t *screen = nullptr;
    xcb_connection_t *c = connectToScreen(&screen, &screenNumber);
    if (!c)
        return;
    m_connection = c;
    m_root = screen->root;
    // SubstructureNotify on the root delivers a MapNotify for every window mapped as a direct
    // child of the root, which is what waitForMap times.
    const uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_change_window_attributes(c, m_root, XCB_CW_EVENT_MASK, mask);
    m_pidAtom = internAtom(c, "_NET_WM_PID");
    // _NET_WM_CM_S<n> is the selection a compositing manager owns for screen n.
    m_compositorAtom = internAtom(c, ("_NET_WM_CM_S" + std::to_string(screenNumber)).c_str());
    xcb_flush(c);
}

MapWatcher::~MapWatcher()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

// Discards events already queued, so a map from an earlier run cannot end the next wait.
void MapWatcher::drain()
{
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
        std::free(event);
}

// Returns the time a matching top-level map arrived, or nothing after the deadline or on a broken
// connection.
std::optional<double> MapWatcher::waitForMap(const std::function<bool(xcb_window_t)> &match, double timeoutSeconds)
{
    const double deadline = monotonicSeconds() + timeoutSeconds;
    const int fd = xcb_get_file_descriptor(m_connection);
    for (;;) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            // Timed as it arrives, before any round trip that asks about the window.
            const double at = monotonicSeconds();
            // Masking 0x80 clears the bit that marks an event sent by another client, so those
            // events are matched too.
            const bool mapped = (event->response_type & ~0x80) == XCB_MAP_NOTIFY;
            const xcb_window_t window = mapped ? reinterpret_cast<xcb_map_notify_event_t *>(event)->window : 0;
            const xcb_window_t parent = mapped ? reinterpret_cast<xcb_map_notify_event_t *>(event)->event : 0;
            std::free(event);
            // `event` equal to the root means the root's substructure mask reported the map, so
            // the window is a top-level one.
            if (mapped && parent == m_root && match(window))
                return at;
        }
        if (xcb_connection_has_error(m_connection))
            return std::nullopt;
        const double left = deadline - monotonicSeconds();
        if (left <= 0)
            return std::nullopt;
        // At least 1 ms, so a remainder below a millisecond still blocks instead of spinning.
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, std::max(1, int(left * 1000)));
    }
}

// One round trip. A window that is gone gives no reply and counts as not InputOnly.
bool MapWatcher::isInputOnly(xcb_window_t window) const
{
    xcb_get_window_attributes_reply_t *reply =
        xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
    const bool inputOnly = reply && reply->_class == XCB_WINDOW_CLASS_INPUT_ONLY;
    std::free(reply);
    return inputOnly;
}

// Returns the frames of root children that are viewable and whose InputOnly class equals
// `inputOnly`, in root coordinates. Each child costs two round trips, and children whose replies
// fail are skipped.
std::vector<QRect> MapWatcher::viewableWindows(bool inputOnly) const
{
    std::vector<QRect> frames;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
    if (!tree)
        return frames;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr);
        const bool wanted = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE
            && (attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) == inputOnly;
        std::free(attributes);
        if (!wanted)
            continue;
        xcb_get_geometry_reply_t *geometry =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, children[i]), nullptr);
        if (geometry)
            frames.emplace_back(geometry->x, geometry->y, geometry->width, geometry->height);
        std::free(geometry);
    }
    std::free(tree);
    return frames;
}

// Reads one 32-bit CARDINAL of _NET_WM_PID. Gives 0 when the window has no such property or the
// reply is shorter.
uint32_t MapWatcher::windowProcess(xcb_window_t window) const
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    uint32_t pid = 0;
    if (reply && xcb_get_property_value_length(reply) >= 4)
        pid = *static_cast<const uint32_t *>(xcb_get_property_value(reply));
    std::free(reply);
    return pid;
}

// Moves the pointer to absolute root coordinates. The flush sends the request at once, since no
// reply follows it.
void MapWatcher::placePointer(int x, int y)
{
    xcb_warp_pointer(m_connection, XCB_WINDOW_NONE, m_root, 0, 0, 0, 0, int16_t(x), int16_t(y));
    xcb_flush(m_connection);
}

bool MapWatcher::compositorRuns() const
{
    xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, m_compositorAtom), nullptr);
    const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return owned;
}

// Refuses a display that already has a compositing manager, so the figures without a compositor
// really have none.
bool MapWatcher::readyForBench() const
{
    if (!isOpen()) {
        std::fputs("no X display (run under xvfb-run)\n", stderr);
        return false;
    }
    if (compositorRuns()) {
        std::fputs("a compositing manager already runs on this display; use a private Xvfb\n", stderr);
        return false;
    }
    return true;
}

// An override-redirect white window on its own connection, so no window manager takes it over. Its
// values follow the mask bits in ascending order: back pixel, override redirect, event mask.
PlainWindow::PlainWindow(const QRect &frame)
{
    int screenNumber = 0;
    xcb_screen_t *screen = nullptr;
    xcb_connection_t *c = connectToScreen(&screen, &screenNumber);
    if (!c)
        return;
    m_connection = c;
    m_window = xcb_generate_id(c);
    const uint32_t values[] = {screen->white_pixel, 1, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, screen->root, int16_t(frame.x()), int16_t(frame.y()),
                      uint16_t(frame.width()), uint16_t(frame.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(c, m_window);
    // The get-input-focus round trip returns only after the server has handled the create and the
    // map, so the first exposures are already queued when takeExposures counts them.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    takeExposures();
}

PlainWindow::~PlainWindow()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

// Counts the Expose events received since the last call. Gives 0 without a connection.
int PlainWindow::takeExposures()
{
    if (!m_connection)
        return 0;
    // Everything the server sent up to now is in.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    int exposures = 0;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        exposures += (event->response_type & ~0x80) == XCB_EXPOSE;
        std::free(event);
    }
    return exposures;
}

// --- Processes ---

Launch::Launch(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    // The child's stderr is discarded. The start time is taken just before start(), so the
    // measured interval includes the fork and exec.
    m_process.setProcessEnvironment(environment);
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_startedAt = monotonicSeconds();
    m_process.start(program, arguments);
    m_started = m_process.waitForStarted(10000);
}

// Destruction stops the child, so a Started that goes out of scope ends its program.
Launch::~Launch() { stop(); }

// Asks politely first. A child still running after 10 s is killed, and its exit is awaited for up
// to 5 s more.
void Launch::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

Compositor::Compositor(const MapWatcher &watcher)
{
    // When xcompmgr cannot be started, m_running stays false and the caller skips the compositor
    // figures.
    m_launch = std::make_unique<Launch>(QStringLiteral("xcompmgr"), QStringList(), QProcessEnvironment::systemEnvironment());
    if (!m_launch->started())
        return;
    // Checks for the manager selection every 25 ms, up to 200 times, which is about 5 s.
    for (int i = 0; i < 200 && !m_running; ++i) {
        m_running = watcher.compositorRuns();
        if (!m_running)
            ::usleep(25000);
    }
}

// m_launch's destructor stops xcompmgr.
Compositor::~Compositor() = default;

// --- /proc ---

namespace {

QByteArray readProcFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Finds the "key:" line and gives the first number after it. The unit is not checked, so
// context-switch counts pass through it too.
std::optional<double> statusKiB(const QByteArray &text, const QByteArray &key)
{
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').first().toDouble();
    }
    return std::nullopt;
}

// utime and stime, fields 14 and 15 of a stat line, counted after the command name,
// which may hold blanks and parentheses itself.
std::optional<double> cpuOfStat(const QByteArray &stat)
{
    // The command name sits in parentheses and may contain ")", so the last ")" is taken. Two
    // characters past it, field 3 starts. Indices 11 and 12 are then fields 14 and 15, counted in
    // clock ticks: 37+13 ticks at 100 per second give 0.5 s.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 13)
        return std::nullopt;
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    return (fields[11].toDouble() + fields[12].toDouble()) / ticks;
}

} // namespace

// Gives nothing when the process is gone. PSS is added only when smaps_rollup is readable. Both
// are read in KiB, so 51200 becomes 50 MiB.
std::optional<Memory> memoryOf(qint64 pid)
{
    const QString base = QStringLiteral("/proc/%1/").arg(pid);
    const std::optional<double> rss = statusKiB(readProcFile(base + QStringLiteral("status")), "VmRSS");
    if (!rss)
        return std::nullopt;
    Memory memory;
    memory.rssMiB = *rss / 1024.0;
    if (const std::optional<double> pss = statusKiB(readProcFile(base + QStringLiteral("smaps_rollup")), "Pss"))
        memory.pssMiB = *pss / 1024.0;
    return memory;
}

// Read from the process stat line, so all threads are included, exited ones too.
std::optional<double> cpuSecondsOf(qint64 pid) { return cpuOfStat(readProcFile(QStringLiteral("/proc/%1/stat").arg(pid))); }

namespace {

// The first schedstat field is the thread's time on a CPU in nanoseconds.
std::optional<double> runSecondsOfThread(const QString &taskFolder)
{
    const QList<QByteArray> fields = readProcFile(taskFolder + QStringLiteral("schedstat")).trimmed().split(' ');
    bool ok = false;
    const double nanoseconds = fields.first().toDouble(&ok);
    return ok ? std::optional(nanoseconds / 1e9) : std::nullopt;
}

} // namespace

// Sums schedstat over the threads listed now. A thread that ends between the listing and the read
// counts as 0.
std::optional<double> runSecondsOf(qint64 pid)
{
    const QString taskFolder = QStringLiteral("/proc/%1/task").arg(pid);
    const QStringList tids = QDir(taskFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (tids.isEmpty())
        return std::nullopt;
    double total = 0;
    for (const QString &tid : tids)
        total += runSecondsOfThread(QDir(taskFolder).filePath(tid) + QLatin1Char('/')).value_or(0);
    return total;
}

std::vector<ThreadCpu> threadsOf(qint64 pid)
{
    std::vector<ThreadCpu> threads;
    const QString taskFolder = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(taskFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString base = QDir(taskFolder).filePath(tid) + QLatin1Char('/');
        const std::optional<double> cpu = runSecondsOfThread(base);
        if (!cpu)
            continue;
        const QByteArray status = readProcFile(base + QStringLiteral("status"));
        ThreadCpu thread;
        // Named as the thread's comm plus its thread id, so threads with the same name stay apart.
        thread.name = QString::fromUtf8(readProcFile(base + QStringLiteral("comm")).trimmed()) + QLatin1Char('/') + tid;
        thread.seconds = *cpu;
        thread.contextSwitches = (long long)(statusKiB(status, "voluntary_ctxt_switches").value_or(0)
                                             + statusKiB(status, "nonvoluntary_ctxt_switches").value_or(0));
        threads.push_back(thread);
    }
    return threads;
}

// For DISPLAY ":99.0", the text after the colon is cut at the dot to "99", and the pid is read
// from /tmp/.X99-lock. Gives 0 without a colon or without a readable lock file.
qint64 xServerProcess()
{
    QByteArray display = qgetenv("DISPLAY");
    const qsizetype colon = display.indexOf(':');
    if (colon < 0)
        return 0;
    display = display.mid(colon + 1);
    display = display.left(display.indexOf('.') < 0 ? display.size() : display.indexOf('.'));
    return readProcFile(QStringLiteral("/tmp/.X%1-lock").arg(QString::fromLatin1(display))).trimmed().toLongLong();
}

// The median of an even count is the mean of the two middle values: {4,1,3,2} sorts to 1,2,3,4 and
// gives 2.5. An empty input gives a default Spread.
Spread spreadOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return Spread{median, values.front(), values.back()};
}

Options parseOptions(int argc, char **argv, Options options)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        // Values below 1 are raised to 1, so "--runs=0" gives one run. mid(7) and mid(10) skip the
        // option names. An unknown argument exits with status 2.
        if (argument.startsWith("--runs="))
            options.runs = std::max(1, argument.mid(7).toInt());
        else if (argument.startsWith("--seconds="))
            options.seconds = std::max(1.0, argument.mid(10).toDouble());
        else if (argument == "--no-compositor")
            options.withCompositor = false;
        else if (argument == "--compositor-only")
            options.withoutCompositor = false;
        else {
            std::fprintf(stderr, "unknown argument %s (--runs=N, --seconds=S, --no-compositor, --compositor-only)\n",
                         argv[i]);
            std::exit(2);
        }
    }
    return options;
}

} // namespace quenmoss::bench

namespace quenmoss::bench {

std::optional<Started> startQuenmoss(MapWatcher &watcher, const QStringList &arguments,
                                     const std::function<void(const FreshHome &)> &prepare)
{
    Started run;
    run.home = std::make_unique<FreshHome>();
    // The data files are written before the launch, so their cost is not part of the measured
    // time.
    prepare(*run.home);
    watcher.drain();
    run.launch = std::make_unique<Launch>(quenmossBinary(), arguments, run.home->environment());
    if (!run.launch->started()) {
        std::fputs("quenmoss did not start\n", stderr);
        return std::nullopt;
    }
    // Only the drops' hit areas are InputOnly windows; nothing else of the program maps one.
    const std::optional<double> at = watcher.waitForMap([&](xcb_window_t w) { return watcher.isInputOnly(w); }, 60);
    if (!at) {
        std::fputs("quenmoss mapped no drop\n", stderr);
        return std::nullopt;
    }
    run.cpuSeconds = cpuSecondsOf(run.launch->pid()).value_or(0);
    run.seconds = *at - run.launch->startedAt();
    return run;
}

std::optional<Started> startBare(MapWatcher &watcher)
{
    Started run;
    run.home = std::make_unique<FreshHome>();
    watcher.drain();
    run.launch = std::make_unique<Launch>(bareBinary(), QStringList(), run.home->environment());
    if (!run.launch->started()) {
        std::fputs("the bare program did not start\n", stderr);
        return std::nullopt;
    }
    const uint32_t pid = uint32_t(run.launch->pid());
    // The bare program is matched by _NET_WM_PID equal to its pid, so windows of other programs on
    // the display are ignored.
    const std::optional<double> at =
        watcher.waitForMap([&](xcb_window_t w) { return watcher.windowProcess(w) == pid; }, 60);
    if (!at) {
        std::fputs("the bare program mapped no window\n", stderr);
        return std::nullopt;
    }
    run.cpuSeconds = cpuSecondsOf(run.launch->pid()).value_or(0);
    run.seconds = *at - run.launch->startedAt();
    return run;
}

void prepareEverydayUser(const FreshHome &home)
{
    writeTasks(home.dataFolder(), 1000, 8);
    writeGarden(home.dataFolder(), 200);
    writeWelcomeSeen(home.configHome());
}

// Re-reads the whole log every 20 ms until it contains `message`, so a log that does not exist yet
// only delays the match. Gives false once the deadline has passed.
bool waitForDiagnostic(const FreshHome &home, const QByteArray &message, double timeoutSeconds)
{
    const QString log = QDir(home.dataFolder()).filePath(QStringLiteral("Logs/diagnostics.jsonl"));
    const double deadline = monotonicSeconds() + timeoutSeconds;
    for (;;) {
        QFile file(log);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(message))
            return true;
        if (monotonicSeconds() > deadline)
            return false;
        ::usleep(20000);
    }
}

} // namespace quenmoss::bench
