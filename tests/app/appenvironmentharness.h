#pragma once

#include "app/appenvironment.h"
#include "base/virtualtime.h"
#include "diagnostics/applog.h"
#include "diagnostics/locallogbuffer.h"
#include "garden/gardenstore.h"
#include "platform/settingskeys.h"
#include "platform/usersettings.h"
#include "support/coroutinetest.h"
#include "support/fakenotchstage.h"
#include "tasks/taskstore.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace quenmoss::testing {

// A save panel that answers with a fixed location (or a cancel) and counts its uses.
class ScriptedSavePanel : public SavePanel {
public:
    struct Script {
        std::optional<QString> answer;
        QStringList suggestedNames;
    };
    explicit ScriptedSavePanel(std::shared_ptr<Script> script) : m_script(std::move(script)) {}
    QCoro::Task<std::optional<QString>> chooseLocation(QString suggestedName) override
    {
        m_script->suggestedNames << suggestedName;
        co_return m_script->answer;
    }

private:
    std::shared_ptr<Script> m_script;
};

// An environment over a temporary data folder, virtual time, a fake notch stage, a
// private settings file and a private log; the task and garden writers can be made
// to fail.
struct EnvironmentHarness {
    QTemporaryDir dir;
    VirtualTime time;
    std::unique_ptr<UserSettings> settings;
    std::unique_ptr<LocalLogBuffer> log;
    std::shared_ptr<bool> failTaskWrites = std::make_shared<bool>(false);
    // What a failed task write says.
    std::shared_ptr<std::string> taskWriteError = std::make_shared<std::string>("无法写入任务文件。");
    std::shared_ptr<bool> failGardenWrites = std::make_shared<bool>(false);
    // When not negative: garden writes that still succeed before every later one fails.
    std::shared_ptr<int> gardenWritesLeft = std::make_shared<int>(-1);
    std::shared_ptr<ScriptedSavePanel::Script> savePanel = std::make_shared<ScriptedSavePanel::Script>();
    QByteArray standardOutput;
    FakeNotchStage *stage = nullptr;
    std::unique_ptr<AppEnvironment> environment;

    EnvironmentHarness()
    {
        settings = std::make_unique<UserSettings>(dir.filePath("config/settings.json"));
        log = std::make_unique<LocalLogBuffer>(dir.filePath("Logs/diagnostics.jsonl"));
        AppLog::setBufferForTesting(log.get());
    }
    ~EnvironmentHarness()
    {
        environment.reset();
        log->waitForIdle();
        AppLog::setBufferForTesting(nullptr);
    }

    QString dataFolder() const { return dir.filePath("data"); }

    AppEnvironment &make(QStringList arguments = {QStringLiteral("quenmoss")})
    {
        environment.reset();
        environment = std::make_unique<AppEnvironment>(takeDependencies(arguments));
        return *environment;
    }

    // What make() builds the environment from; `stage` points at the new fake stage.
    AppEnvironmentDependencies takeDependencies(QStringList arguments)
    {
        AppEnvironmentDependencies deps;
        deps.launchOptions = LaunchOptions::parse(arguments);
        deps.storeDirectory = dataFolder();
        auto failTasks = failTaskWrites;
        auto taskError = taskWriteError;
        TaskStoreIO taskIO{[failTasks, taskError](const QByteArray &bytes, const QString &path) {
            if (*failTasks)
                throw FileWriteError(*taskError);
            writeDataAtomically(bytes, path);
        }};
        auto failGarden = failGardenWrites;
        auto left = gardenWritesLeft;
        GardenStoreIO gardenIO{[failGarden, left](const QByteArray &bytes, const QString &path) {
            if (*left == 0 || *failGarden)
                throw FileWriteError("无法写入花园文件。");
            if (*left > 0)
                --*left;
            writeDataAtomically(bytes, path);
        }};
        deps.taskService = std::make_unique<TaskService>(std::make_unique<TaskStore>(dataFolder(), taskIO), time);
        deps.gardenService =
            std::make_unique<GardenService>(std::make_unique<GardenStore>(dataFolder(), gardenIO, time), time);
        auto owned = std::make_unique<FakeNotchStage>();
        stage = owned.get();
        deps.windowCoordinator = std::move(owned);
        deps.clock = &time;
        deps.scheduler = &time;
        deps.settings = settings.get();
        auto script = savePanel;
        deps.makeSavePanel = [script] { return std::make_unique<ScriptedSavePanel>(script); };
        deps.logBuffer = log.get();
        deps.writeStandardOutput = [this](const QByteArray &bytes) { standardOutput += bytes; };
        return deps;
    }

    // Messages logged so far, as "LEVEL category message".
    QStringList logLines() const
    {
        log->waitForIdle();
        QStringList lines;
        for (const AppLogEntry &entry : log->entries())
            lines << QStringLiteral("%1 %2 %3")
                         .arg(QString::fromStdString(entry.level), QString::fromUtf8(rawValue(entry.category).data(), qsizetype(rawValue(entry.category).size())),
                              QString::fromStdString(entry.message));
        return lines;
    }
    bool logged(const QString &line) const { return logLines().contains(line); }
    bool loggedStartingWith(const QString &prefix) const
    {
        for (const QString &line : logLines())
            if (line.startsWith(prefix))
                return true;
        return false;
    }

    // A task in progress due `minutes` from now, created through the service.
    TaskRecord addTask(const char *title, double minutes = 60)
    {
        const CreateTaskInput input(title, time.now().adding(minutes * 60), TaskTag::work, Urgency::medium);
        return await(environment->commands().createTask(input));
    }
};

} // namespace quenmoss::testing
