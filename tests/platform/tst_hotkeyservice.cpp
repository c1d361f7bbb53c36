/*
 * Tests HotKeyService, which keeps named global shortcuts in a key-value store and grabs them on
 * the X server. The first group needs no key presses. It checks how stored values are parsed and
 * written, and how Qt keys map to combinations. Stored values are JSON objects with carbonKeyCode
 * and carbonModifiers, or false for cleared. The second group drives a real X display: xdotool
 * sends key events and settle lets them arrive. A counter shows how often the handler given to
 * onKeyUp ran. Cases that take another client's grab or swap keys restore the server through scope
 * guards.
 */
#include "platform/hotkeyservice.h"
#include "platform/x11connection.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// xkb.h names a member "explicit"; the usual way to include it from C++.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-keysyms.h>

#include <array>
#include <cstdlib>
#include <memory>

using namespace quenmoss;

Q_DECLARE_METATYPE(std::optional<HotKeyCombination>)

namespace {

// Backs the service's Storage with an in-memory map. The lambdas capture this, so a MapStorage
// must outlive every service built from it; each test declares the map first so it is destroyed
// last.
struct MapStorage {
    QVariantMap values;
    HotKeyService::Storage storage()
    {
        return {[this](const QString &key) { return values.value(key); },
                [this](const QString &key, const QVariant &value) { values.insert(key, value); }};
    }
};

// The store key is the name with a globalHotKey. prefix, as the "other" case in
// firstReadStoresTheDefaultOnce also shows.
const QString quickCaptureKey = QStringLiteral("globalHotKey.quickCapture");

// Sends real key events through the XTEST extension, as a user's keyboard would.
void xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    // Waits up to ten seconds; a non-zero exit means xdotool could not send the keys.
    QVERIFY2(process.waitForFinished(10000), "xdotool did not finish");
    QCOMPARE(process.exitCode(), 0);
}

// Lets the server deliver what xdotool sent.
void settle(int milliseconds = 150)
{
    // Default 150 ms. Cases that change the keyboard mapping wait 300 ms, because the service
    // reacts to that change from the event loop.
    QTest::qWait(milliseconds);
    QCoreApplication::processEvents();
}

} // namespace

class TestHotKeyService : public QObject {
    Q_OBJECT
private slots:
    void storedValueIsRead_data();
    void storedValueIsRead();
    void firstReadStoresTheDefaultOnce();
    void setAndClearWriteTheStoredForms();
    void qtKeysMapToCombinations_data();
    void qtKeysMapToCombinations();
    void everyTableKeyRoundTripsThroughQt();

    void releaseRunsTheHandlerOnce_data();
    void releaseRunsTheHandlerOnce();
    void newCombinationTakesEffectForTheSameHandler();
    void pausedAndClearedCombinationsAreNotGrabbed();
    void combinationHeldElsewhereIsReported();
    void keyboardMappingChangeGrabsTheNewKeyCode();
    void combinationHeldThroughARegrabStillCounts_data();
    void combinationHeldThroughARegrabStillCounts();
};

void TestHotKeyService::storedValueIsRead_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<std::optional<HotKeyCombination>>("expected");

    const auto combination = [](int key, int modifiers) { return std::optional(HotKeyCombination{key, modifiers}); };
    // These rows use the modifier bits found throughout: 256 Meta, 512 Shift, 2048 Alt and 4096
    // Ctrl, as the display texts in qtKeysMapToCombinations_data confirm. So 4608 is Ctrl plus
    // Shift. Members may come in any order and with spaces.
    QTest::newRow("default") << QVariant(QStringLiteral(R"({"carbonKeyCode":17,"carbonModifiers":2048})"))
                             << combination(17, 2048);
    QTest::newRow("spaced, reordered") << QVariant(QStringLiteral(R"({ "carbonModifiers": 4608, "carbonKeyCode": 0 })"))
                                       << combination(0, 4608);
    QTest::newRow("no modifier") << QVariant(QStringLiteral(R"({"carbonKeyCode":122,"carbonModifiers":0})"))
                                 << combination(122, 0);
    // A cleared combination is stored as boolean false, or as the text "false" when a store keeps
    // only text; true is not a combination.
    QTest::newRow("cleared") << QVariant(false) << std::optional<HotKeyCombination>();
    QTest::newRow("cleared, through a text-only format") << QVariant(QStringLiteral("false"))
                                                         << std::optional<HotKeyCombination>();
    QTest::newRow("true") << QVariant(true) << std::optional<HotKeyCombination>();
    QTest::newRow("not JSON") << QVariant(QStringLiteral("{carbonKeyCode")) << std::optional<HotKeyCombination>();
    QTest::newRow("missing member") << QVariant(QStringLiteral(R"({"carbonKeyCode":17})"))
                                    << std::optional<HotKeyCombination>();
    QTest::newRow("text member") << QVariant(QStringLiteral(R"({"carbonKeyCode":"17","carbonModifiers":2048})"))
                                 << std::optional<HotKeyCombination>();
    // Key codes must be whole, non-negative numbers that fit. 4294967313 exceeds 32 bits and its
    // low 32 bits are 17, so it must be rejected rather than wrapped into a valid key. Code 10 is
    // outside the table, and 2049 sets a bit that names no modifier.
    QTest::newRow("fraction") << QVariant(QStringLiteral(R"({"carbonKeyCode":17.5,"carbonModifiers":2048})"))
                              << std::optional<HotKeyCombination>();
    QTest::newRow("negative") << QVariant(QStringLiteral(R"({"carbonKeyCode":-1,"carbonModifiers":2048})"))
                              << std::optional<HotKeyCombination>();
    QTest::newRow("huge") << QVariant(QStringLiteral(R"({"carbonKeyCode":4294967313,"carbonModifiers":2048})"))
                          << std::optional<HotKeyCombination>();
    QTest::newRow("key outside the table") << QVariant(QStringLiteral(R"({"carbonKeyCode":10,"carbonModifiers":2048})"))
                                           << std::optional<HotKeyCombination>();
    QTest::newRow("unknown modifier bit") << QVariant(QStringLiteral(R"({"carbonKeyCode":17,"carbonModifiers":2049})"))
                                          << std::optional<HotKeyCombination>();
    QTest::newRow("array") << QVariant(QStringLiteral("[17,2048]")) << std::optional<HotKeyCombination>();
    // The parser would stop at the NUL and take the object before it.
    const QByteArray trailed("{\"carbonKeyCode\":17,\"carbonModifiers\":2048}\0{", 45);
    // The explicit length 45 keeps the NUL and the trailing brace: the object is 43 characters,
    // and NUL plus { make 45. A const char* constructor alone would stop at the NUL, and
    // QString::fromUtf8 keeps the NUL because the byte array carries its size.
    QTest::newRow("object, NUL, more") << QVariant(QString::fromUtf8(trailed)) << std::optional<HotKeyCombination>();
}

void TestHotKeyService::storedValueIsRead()
{
    QFETCH(QVariant, stored);
    QFETCH(std::optional<HotKeyCombination>, expected);
    QCOMPARE(HotKeyService::parseStoredValue(stored), expected);

    // Reading through the service never overwrites a value that is present.
    MapStorage map;
    map.values.insert(quickCaptureKey, stored);
    HotKeyService service(map.storage());
    QCOMPARE(service.combination(HotKeyService::quickCapture), expected);
    QCOMPARE(map.values.value(quickCaptureKey), stored);
}

void TestHotKeyService::firstReadStoresTheDefaultOnce()
{
    MapStorage map;
    HotKeyService service(map.storage());
    // The first read of a missing key writes the default's JSON form, so later reads find it
    // stored. Alt+T is key code 17 with modifier 2048.
    QCOMPARE(service.combination(HotKeyService::quickCapture), std::optional(HotKeyService::quickCaptureDefault));
    QCOMPARE(map.values.value(quickCaptureKey).toString(),
             QStringLiteral(R"({"carbonKeyCode":17,"carbonModifiers":2048})"));
    QCOMPARE(service.displayText(HotKeyService::quickCapture), QStringLiteral("Alt+T"));

    // A name without a default stores nothing.
    QCOMPARE(service.combination(QStringLiteral("other")), std::optional<HotKeyCombination>());
    QVERIFY(!map.values.contains(QStringLiteral("globalHotKey.other")));
    QCOMPARE(service.displayText(QStringLiteral("other")), QString());
}

void TestHotKeyService::setAndClearWriteTheStoredForms()
{
    MapStorage map;
    HotKeyService service(map.storage());
    QSignalSpy changed(&service, &HotKeyService::combinationChanged);

    // 0x60 with Ctrl and Shift is stored as modifiers 4096 + 512 = 4608 and shown as
    // Ctrl+Shift+F5.
    service.setCombination(HotKeyService::quickCapture,
                           HotKeyCombination{0x60, HotKeyCombination::controlModifier | HotKeyCombination::shiftModifier});
    QCOMPARE(map.values.value(quickCaptureKey).toString(),
             QStringLiteral(R"({"carbonKeyCode":96,"carbonModifiers":4608})"));
    QCOMPARE(service.displayText(HotKeyService::quickCapture), QStringLiteral("Ctrl+Shift+F5"));

    service.clearCombination(HotKeyService::quickCapture);
    // Clearing stores a real boolean, not the text "false".
    QCOMPARE(map.values.value(quickCaptureKey).typeId(), QMetaType::Bool);
    QCOMPARE(map.values.value(quickCaptureKey).toBool(), false);
    // Cleared stays cleared: the default is not stored again.
    QCOMPARE(service.combination(HotKeyService::quickCapture), std::optional<HotKeyCombination>());
    QCOMPARE(service.displayText(HotKeyService::quickCapture), QString());

    // A combination outside the table is stored as cleared rather than as something unreadable.
    service.setCombination(HotKeyService::quickCapture, HotKeyCombination{10, 0});
    QCOMPARE(map.values.value(quickCaptureKey), QVariant(false));

    // There are three changes and three signals: the set, the clear, and the set that was stored
    // as cleared. The first signal carries the combination's name.
    QCOMPARE(changed.count(), 3);
    QCOMPARE(changed.at(0).at(0).toString(), HotKeyService::quickCapture);
}

void TestHotKeyService::qtKeysMapToCombinations_data()
{
    QTest::addColumn<int>("qtKey");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<std::optional<HotKeyCombination>>("expected");
    QTest::addColumn<QString>("display");

    const auto combination = [](int key, int modifiers) { return std::optional(HotKeyCombination{key, modifiers}); };
    QTest::newRow("Alt+T") << int(Qt::Key_T) << Qt::KeyboardModifiers(Qt::AltModifier) << combination(17, 2048)
                           << QStringLiteral("Alt+T");
    // Display text orders modifiers as Meta, Ctrl, Alt, Shift, whatever order they were given in.
    QTest::newRow("all four") << int(Qt::Key_A)
                              << (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier)
                              << combination(0, 256 | 512 | 2048 | 4096) << QStringLiteral("Meta+Ctrl+Alt+Shift+A");
    QTest::newRow("Super+Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers(Qt::MetaModifier)
                                 << combination(0x31, 256) << QStringLiteral("Meta+Space");
    // Qt reports Shift+Tab as Key_Backtab; it must map to the Tab code 0x30 with Shift. The keypad
    // flag separates keypad 1 (0x53) from the number row's 1 (0x12).
    QTest::newRow("Shift+Tab arrives as Backtab") << int(Qt::Key_Backtab) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                                  << combination(0x30, 512) << QStringLiteral("Shift+Tab");
    QTest::newRow("keypad 1") << int(Qt::Key_1) << (Qt::ControlModifier | Qt::KeypadModifier)
                              << combination(0x53, 4096) << QStringLiteral("Ctrl+Num+1");
    QTest::newRow("row 1") << int(Qt::Key_1) << Qt::KeyboardModifiers(Qt::ControlModifier) << combination(0x12, 4096)
                           << QStringLiteral("Ctrl+1");
    QTest::newRow("F12 alone") << int(Qt::Key_F12) << Qt::KeyboardModifiers() << combination(0x6F, 0)
                               << QStringLiteral("F12");
    // A modifier pressed alone, or a key with no table entry, gives no combination and no text.
    QTest::newRow("modifier key alone") << int(Qt::Key_Alt) << Qt::KeyboardModifiers(Qt::AltModifier)
                                        << std::optional<HotKeyCombination>() << QString();
    QTest::newRow("key outside the table") << int(Qt::Key_VolumeUp) << Qt::KeyboardModifiers()
                                           << std::optional<HotKeyCombination>() << QString();
}

void TestHotKeyService::qtKeysMapToCombinations()
{
    QFETCH(int, qtKey);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(std::optional<HotKeyCombination>, expected);
    QFETCH(QString, display);

    const std::optional<HotKeyCombination> combination = HotKeyCombination::fromQtKey(qtKey, modifiers);
    QCOMPARE(combination, expected);
    if (combination)
        QCOMPARE(combination->displayText(), display);
}

void TestHotKeyService::everyTableKeyRoundTripsThroughQt()
{
    // Two stored key codes for one Qt key would make the recorder store the wrong one.
    int keys = 0;
    // Every code below 0x80 is tried with no modifier, with Alt, and with Ctrl+Shift, and invalid
    // codes are skipped. Each valid combination must come back unchanged through its Qt key
    // sequence and fromQtKey, and through its JSON text and parseStoredValue. It must also have
    // display text.
    for (int code = 0; code < 0x80; ++code) {
        for (const int modifiers : {0, 2048, 4096 | 512}) {
            const HotKeyCombination combination{code, modifiers};
            if (!combination.isValid())
                continue;
            ++keys;
            const QKeyCombination qt = combination.keySequence()[0];
            QCOMPARE(HotKeyCombination::fromQtKey(qt.key(), qt.keyboardModifiers()), std::optional(combination));
            QVERIFY(!combination.displayText().isEmpty());
            QCOMPARE(HotKeyService::parseStoredValue(QVariant(combination.jsonText())), std::optional(combination));
        }
    }
    // At least 90 valid keys per modifier set, 270 in all; fewer means the table shrank.
    QVERIFY2(keys >= 3 * 90, "the key table lost entries");
}

void TestHotKeyService::releaseRunsTheHandlerOnce_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QList<QStringList>>("strokes");
    QTest::addColumn<QStringList>("after");

    // Num_Lock and Caps_Lock are pressed before the tap and again after it. The lock is on during
    // the tap, and the display is left as it was.
    const QList<QStringList> tap{{"key", "alt+t"}};
    QTest::newRow("tap") << QStringList() << tap << QStringList();
    QTest::newRow("NumLock on") << QStringList{"key", "Num_Lock"} << tap << QStringList{"key", "Num_Lock"};
    QTest::newRow("CapsLock on") << QStringList{"key", "Caps_Lock"} << tap << QStringList{"key", "Caps_Lock"};
    // Releasing Alt before T must still count as one use of the combination.
    QTest::newRow("Alt released first")
        << QStringList()
        << QList<QStringList>{{"keydown", "alt"}, {"keydown", "t"}, {"keyup", "alt"}, {"keyup", "t"}} << QStringList();
    // Held well past the server's auto-repeat delay.
    QTest::newRow("held")
        << QStringList()
        << QList<QStringList>{{"keydown", "alt+t"}, {"sleep", "1.2"}, {"keyup", "t"}, {"keyup", "alt"}}
        << QStringList();
}

void TestHotKeyService::releaseRunsTheHandlerOnce()
{
    QFETCH(QStringList, before);
    QFETCH(QList<QStringList>, strokes);
    QFETCH(QStringList, after);

    MapStorage map;
    HotKeyService service(map.storage());
    int released = 0;
    service.onKeyUp(HotKeyService::quickCapture, [&released] { ++released; });
    // An empty grab error means the default Alt+T was grabbed.
    QVERIFY(service.grabError(HotKeyService::quickCapture).isEmpty());

    if (!before.isEmpty())
        xdotool(before);
    QStringList script;
    // The strokes become one xdotool command with a 0.05 s sleep between them, e.g. keydown alt,
    // sleep 0.05, keydown t.
    for (const QStringList &stroke : strokes) {
        if (!script.isEmpty())
            script << QStringLiteral("sleep") << QStringLiteral("0.05");
        script << stroke;
    }
    xdotool(script);
    settle();
    if (!after.isEmpty())
        xdotool(after);
    settle();
    QCOMPARE(released, 1);

    // A plain T, or the combination with another modifier, is not ours.
    xdotool({"key", "t", "ctrl+alt+t"});
    settle();
    QCOMPARE(released, 1);
}

void TestHotKeyService::newCombinationTakesEffectForTheSameHandler()
{
    MapStorage map;
    HotKeyService service(map.storage());
    int released = 0;
    service.onKeyUp(HotKeyService::quickCapture, [&released] { ++released; });
    // 0x2E with Ctrl and Shift is what xdotool sends as ctrl+shift+m. After the change, Alt+T must
    // no longer fire, and the new combination must fire with the same handler.
    service.setCombination(HotKeyService::quickCapture,
                           HotKeyCombination{0x2E, HotKeyCombination::controlModifier | HotKeyCombination::shiftModifier});
    xdotool({"key", "alt+t"});
    settle();
    QCOMPARE(released, 0);
    xdotool({"key", "ctrl+shift+m"});
    settle();
    QCOMPARE(released, 1);
}

void TestHotKeyService::pausedAndClearedCombinationsAreNotGrabbed()
{
    MapStorage map;
    HotKeyService service(map.storage());
    int released = 0;
    service.onKeyUp(HotKeyService::quickCapture, [&released] { ++released; });

    // While paused the combination is not grabbed, so Alt+T reaches no handler; unpausing grabs it
    // again.
    service.setPaused(true);
    xdotool({"key", "alt+t"});
    settle();
    QCOMPARE(released, 0);
    service.setPaused(false);
    xdotool({"key", "alt+t"});
    settle();
    QCOMPARE(released, 1);

    // Clearing drops the grab without reporting an error.
    service.clearCombination(HotKeyService::quickCapture);
    xdotool({"key", "alt+t"});
    settle();
    QCOMPARE(released, 1);
    QVERIFY(service.grabError(HotKeyService::quickCapture).isEmpty());
}

void TestHotKeyService::combinationHeldElsewhereIsReported()
{
    // Another client takes Alt+T first.
    xcb_connection_t *other = xcb_connect(nullptr, nullptr);
    QVERIFY(other && !xcb_connection_has_error(other));
    // Disconnecting drops the other client's grab, leaving Alt+T free for later cases.
    const auto closeOther = qScopeGuard([other] { xcb_disconnect(other); });
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(other);
    // The returned array is allocated by the library and ends with XCB_NO_SYMBOL, so it is freed
    // with std::free once the first code has been used.
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, XKB_KEY_t);
    QVERIFY(codes && codes[0] != XCB_NO_SYMBOL);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    // X lets only one client grab a key with given modifiers on a window. This grab of Mod1 with
    // the first T key code on the root therefore makes the service's grab of Alt+T fail.
    xcb_generic_error_t *error =
        xcb_request_check(other, xcb_grab_key_checked(other, 0, root, XCB_MOD_MASK_1, codes[0], XCB_GRAB_MODE_ASYNC,
                                                      XCB_GRAB_MODE_ASYNC));
    std::free(codes);
    xcb_key_symbols_free(symbols);
    QVERIFY(!error);

    MapStorage map;
    HotKeyService service(map.storage());
    QSignalSpy failed(&service, &HotKeyService::grabFailed);
    service.onKeyUp(HotKeyService::quickCapture, [] {});
    // The failure is reported during onKeyUp itself and only once, with the name and a message
    // naming Alt+T; grabError keeps the same text.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), HotKeyService::quickCapture);
    const QString expected = QStringLiteral("快捷键 Alt+T 已被其他程序占用，请在设置中换一个组合。");
    QCOMPARE(failed.at(0).at(1).toString(), expected);
    QCOMPARE(service.grabError(HotKeyService::quickCapture), expected);

    // A free combination clears the error.
    service.setCombination(HotKeyService::quickCapture, HotKeyCombination{0x2E, HotKeyCombination::controlModifier});
    QVERIFY(service.grabError(HotKeyService::quickCapture).isEmpty());
    // A later grab that succeeds emits no further grabFailed.
    QCOMPARE(failed.count(), 1);
}

void TestHotKeyService::keyboardMappingChangeGrabsTheNewKeyCode()
{
    xcb_connection_t *c = x11::connection();
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c);
    const auto firstCode = [symbols](xcb_keysym_t keysym) {
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        return code;
    };
    const xcb_keycode_t tCode = firstCode(XKB_KEY_t);
    const xcb_keycode_t yCode = firstCode(XKB_KEY_y);
    xcb_key_symbols_free(symbols);
    QVERIFY(tCode && yCode);

    const auto mapKeys = [c](xcb_keycode_t first, xcb_keysym_t firstSym, xcb_keycode_t second, xcb_keysym_t secondSym) {
        // Each key gets two symbols, lower and upper case. For ASCII letters the capital is 0x20
        // lower, e.g. y 0x79 gives Y 0x59.
        const auto keysymOf = [](xcb_keysym_t lower) { return std::array<xcb_keysym_t, 2>{lower, lower - 0x20}; };
        for (const auto &[code, keysym] : {std::pair{first, firstSym}, std::pair{second, secondSym}}) {
            const auto syms = keysymOf(keysym);
            xcb_change_keyboard_mapping(c, 1, code, 2, syms.data());
        }
        xcb_flush(c);
    };

    MapStorage map;
    HotKeyService service(map.storage());
    int released = 0;
    service.onKeyUp(HotKeyService::quickCapture, [&released] { ++released; });

    // Swap T and Y, as a layout switch would move letters.
    mapKeys(tCode, XKB_KEY_y, yCode, XKB_KEY_t);
    // Swaps back and waits even when a check fails, so later cases see the usual layout.
    const auto restore = qScopeGuard([&] {
        mapKeys(tCode, XKB_KEY_t, yCode, XKB_KEY_y);
        settle(300);
    });
    settle(300);
    // xdotool types t with whichever key now carries it, the old Y key. The handler runs only if
    // the service grabbed that key code after the change.
    xdotool({"key", "alt+t"});
    settle();
    QCOMPARE(released, 1);
    QVERIFY(service.grabError(HotKeyService::quickCapture).isEmpty());
}

void TestHotKeyService::combinationHeldThroughARegrabStillCounts_data()
{
    QTest::addColumn<QString>("change");
    // The first key of a keyboard the server has not used yet (an external keyboard, a
    // tool that sends keys) makes it announce a new keyboard while the key is held.
    QTest::newRow("new keyboard") << QStringLiteral("new keyboard");
    QTest::newRow("keyboard mapping") << QStringLiteral("keyboard mapping");
}

void TestHotKeyService::combinationHeldThroughARegrabStillCounts()
{
    QFETCH(QString, change);
    xcb_connection_t *c = x11::connection();
    MapStorage map;
    HotKeyService service(map.storage());
    int released = 0;
    service.onKeyUp(HotKeyService::quickCapture, [&released] { ++released; });

    // Alt+T stays pressed while the service regrabs.
    xdotool({"keydown", "alt+t"});
    settle();
    if (change == QLatin1String("new keyboard")) {
        const xcb_query_extension_reply_t *xkb = xcb_get_extension_data(c, &xcb_xkb_id);
        QVERIFY(xkb && xkb->present);
        // A zeroed XKB NewKeyboardNotify, given the extension's event number, goes straight to the
        // service's filter as though the server had sent it.
        xcb_xkb_new_keyboard_notify_event_t event{};
        event.response_type = xkb->first_event;
        event.xkbType = XCB_XKB_NEW_KEYBOARD_NOTIFY;
        event.changed = XCB_XKB_NKN_DETAIL_KEYCODES;
        service.nativeEventFilter(QByteArrayLiteral("xcb_generic_event_t"), &event, nullptr);
    } else {
        // The Y key gets the symbols it has; every client hears of the change.
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c);
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, XKB_KEY_y);
        const xcb_keycode_t yCode = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
        QVERIFY(yCode);
        const std::array<xcb_keysym_t, 2> syms{XKB_KEY_y, XKB_KEY_Y};
        // Typing stays as it was, so nothing needs restoring afterwards.
        xcb_change_keyboard_mapping(c, 1, yCode, 2, syms.data());
        xcb_flush(c);
    }
    // The regrab runs from the event loop.
    settle(300);
    xdotool({"keyup", "t"});
    xdotool({"keyup", "alt"});
    settle();
    // The release after the regrab must still run the handler, exactly once.
    QCOMPARE(released, 1);

    // Still grabbed afterwards.
    xdotool({"key", "alt+t"});
    settle();
    QCOMPARE(released, 2);
}

QTEST_MAIN(TestHotKeyService)
#include "tst_hotkeyservice.moc"
