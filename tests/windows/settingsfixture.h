#pragma once

#include "app/appenvironmentharness.h"
#include "garden/gardenstore.h"
#include "platform/hotkeyservice.h"
#include "platform/loginitem.h"
#include "support/tempdir.h"
#include "windows/settingsview.h"

#include <QDir>
#include <QLabel>
#include <QTest>
#include <QVariantMap>

#include <memory>

namespace quenmoss::testing {

// A settings form over a started environment (temporary data folder, virtual time, fake
// notch stage), a hot-key service on an in-memory preference map, autostart folders of
// its own and a reduce-motion setting the test chooses.
struct SettingsFixture {
    EnvironmentHarness harness;
    QVariantMap hotKeyPreferences;
    std::unique_ptr<HotKeyService> hotKeys;
    bool reduceMotion = false;
    std::unique_ptr<SettingsView> view;

    QString userAutostart() const { return harness.dir.filePath("config/autostart"); }
    QString systemAutostart() const { return harness.dir.filePath("xdg/autostart"); }
    QString userEntry() const { return QDir(userAutostart()).filePath(loginItemFileName); }

    // Writes `garden` as the stored garden, read when the environment starts.
    bool storeGarden(const GardenState &garden)
    {
        if (!QDir().mkpath(harness.dataFolder()))
            return false;
        GardenStore store(harness.dataFolder());
        if (awaitError(store.load()))
            return false;
        GardenState copy = garden;
        return !awaitError(store.save(std::move(copy)));
    }

    AppEnvironment &environment() { return *harness.environment; }

    // Where the login item takes the program to be.
    QByteArray executable = "/usr/bin/quenmoss";

    // Starts the environment and opens the form; waits for its background reads.
    SettingsView &open()
    {
        if (!harness.environment) {
            harness.make();
            await(harness.environment->start());
        }
        hotKeys = std::make_unique<HotKeyService>(HotKeyService::Storage{
            [this](const QString &key) { return hotKeyPreferences.value(key); },
            [this](const QString &key, const QVariant &value) { hotKeyPreferences.insert(key, value); }});
        SettingsViewOptions options;
        options.loginItem = LoginItem(LoginItemLocations{userAutostart(), {systemAutostart()}}, executable);
        options.readReduceMotion = [this] { return reduceMotion; };
        view = std::make_unique<SettingsView>(*harness.environment, hotKeys.get(), std::move(options));
        if (!QTest::qWaitFor([this] { return view->hasLoaded(); }))
            qWarning("the settings' background reads did not finish");
        return *view;
    }

    QString text(const char *objectName) const
    {
        auto *label = view->findChild<QLabel *>(QString::fromLatin1(objectName));
        return label ? label->text() : QStringLiteral("<missing %1>").arg(QString::fromLatin1(objectName));
    }

    template <typename T> T *child(const char *objectName) const
    {
        return view->findChild<T *>(QString::fromLatin1(objectName));
    }
};

} // namespace quenmoss::testing
