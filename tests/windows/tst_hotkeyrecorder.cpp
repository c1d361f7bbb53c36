/*
 * Drives HotKeyRecorder against a live HotKeyService whose preferences live in an in-memory map,
 * so every test can read exactly what was stored. judge() is checked as a pure decision over a Qt
 * key and modifiers. The widget tests click and type into a shown recorder, then check the
 * service's paused state, the stored JSON and the grab result. Each test gets a fresh map, service
 * and recorder from init, and cleanup tears them down recorder first. Tests that resolve native
 * key codes or hold a foreign grab open their own X connection, so the suite needs a reachable X
 * display.
 */
#include "platform/hotkeyservice.h"
#include "windows/hotkeyrecorder.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QVariantMap>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdlib>
#include <memory>

using namespace quenmoss;

// Registers the verdict enum with the meta-type system so QFETCH can carry it as a data column in
// judgesChords.
Q_DECLARE_METATYPE(quenmoss::HotKeyRecorder::Verdict::Kind)

namespace {

// Expected refusal texts, compared word for word with the message the recorder shows.
const QString needsModifier = "组合键需要包含 Ctrl、Alt 或 Super（功能键可以单独使用）。";
const QString unsupported = "不支持这个按键，请换一个组合键。";
const QString usedByUs = "这个组合键已被 Quenmoss 的菜单或窗口使用，请换一个。";
// The preference name under which the service stores the quick-capture combination; every read and
// write in these tests goes through it.
const QString key = HotKeyService::preferenceKey(HotKeyService::quickCapture);

// Modifier bits in the recorder's own mask, used as the expected carbonModifiers of accepted rows.
constexpr int control = HotKeyCombination::controlModifier;
constexpr int alt = HotKeyCombination::altModifier;
constexpr int shift = HotKeyCombination::shiftModifier;
constexpr int super = HotKeyCombination::superModifier;

// Backs HotKeyService::Storage with a plain QVariantMap, so tests can inspect or reuse stored
// values; the lambdas capture this, so the MapStorage must outlive every service built from
// storage().
struct MapStorage {
    QVariantMap values;
    HotKeyService::Storage storage()
    {
        return {[this](const QString &k) { return values.value(k); },
                [this](const QString &k, const QVariant &v) { values.insert(k, v); }};
    }
};

// Another X client holding a combination on the root window, as a desktop shortcut daemon would.
class ForeignGrab {
public:
    // Opens its own X connection and grabs the keysym's first keycode with exactly the given
    // modifiers on the root window. X lets only one client hold a given key and modifier grab on a
    // window, so while this object lives the service's grab of the same chord fails.
    ForeignGrab(xcb_keysym_t keysym, uint16_t modifiers)
    {
        m_connection = xcb_connect(nullptr, nullptr);
        // With no display or a broken connection, m_held stays false and the test's QVERIFY on
        // held() reports it.
        if (!m_connection || xcb_connection_has_error(m_connection))
            return;
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection);
        // The keycode list is a malloc'd array ended by XCB_NO_SYMBOL; only its first entry is
        // grabbed, and the array is freed with std::free below.
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        if (codes && codes[0] != XCB_NO_SYMBOL) {
            // The checked request waits for the server's reply, so m_held tells whether the grab
            // really took effect, not only that it was sent.
            xcb_generic_error_t *error = xcb_request_check(
                m_connection, xcb_grab_key_checked(m_connection, 0, root, modifiers, codes[0], XCB_GRAB_MODE_ASYNC,
                                                   XCB_GRAB_MODE_ASYNC));
            m_held = !error;
            std::free(error);
        }
        std::free(codes);
        xcb_key_symbols_free(symbols);
    }
    // Disconnecting ends this client's grab, so the chord is free again for later tests.
    ~ForeignGrab()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    bool held() const { return m_held; }

private:
    xcb_connection_t *m_connection = nullptr;
    bool m_held = false;
};

} // namespace

class TestHotKeyRecorder : public QObject {
    Q_OBJECT

    MapStorage m_map;
    // The recorder keeps a raw pointer to the service, which is why cleanup resets the two in
    // reverse order.
    std::unique_ptr<HotKeyService> m_service;
    std::unique_ptr<HotKeyRecorder> m_recorder;

    // Reads the quick-capture value back out of the map and parses it the way the service does.
    std::optional<HotKeyCombination> stored() const
    {
        return HotKeyService::parseStoredValue(m_map.values.value(key));
    }

    void showRecorder()
    {
        m_recorder->show();
        m_recorder->activateWindow();
        // QTest key events reach the focus of the active window, so key tests need the recorder's
        // window active first.
        QVERIFY(QTest::qWaitForWindowActive(m_recorder.get()));
    }

private slots:
    void init()
    {
        // Clearing the map makes every test start with nothing stored, so the recorder begins at
        // the default combination.
        m_map.values.clear();
        m_service = std::make_unique<HotKeyService>(m_map.storage());
        // The application registers its handler at start; only then are combinations grabbed.
        m_service->onKeyUp(HotKeyService::quickCapture, [] {});
        m_recorder = std::make_unique<HotKeyRecorder>(m_service.get(), HotKeyService::quickCapture);
    }

    void cleanup()
    {
        // The recorder goes first because it still points at the service.
        m_recorder.reset();
        m_service.reset();
    }

    // Each row gives a Qt key and modifiers and the expected verdict; keyCode and modifierMask are
    // checked only for accepted rows and are 0 elsewhere.
    void judgesChords_data()
    {
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<HotKeyRecorder::Verdict::Kind>("kind");
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<int>("modifierMask");
        QTest::addColumn<QString>("message");
        using V = HotKeyRecorder::Verdict;
        const Qt::KeyboardModifiers none;
        QTest::newRow("Ctrl+Shift+K") << int(Qt::Key_K) << (Qt::ControlModifier | Qt::ShiftModifier) << V::accept
                                      << 0x28 << (control | shift) << QString();
        QTest::newRow("Alt+T") << int(Qt::Key_T) << Qt::KeyboardModifiers(Qt::AltModifier) << V::accept << 0x11 << alt
                               << QString();
        QTest::newRow("Super+Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers(Qt::MetaModifier) << V::accept
                                     << 0x31 << super << QString();
        // Function keys are the exception to the modifier rule: F9 with no modifier is accepted
        // with mask 0.
        QTest::newRow("F9 alone") << int(Qt::Key_F9) << none << V::accept << 0x65 << 0 << QString();
        // Shift alone is enough with a function key, unlike with a letter.
        QTest::newRow("Shift+F5") << int(Qt::Key_F5) << Qt::KeyboardModifiers(Qt::ShiftModifier) << V::accept << 0x60
                                  << shift << QString();
        // The keypad flag does not appear in the stored mask; only Ctrl does.
        QTest::newRow("Ctrl+keypad 1") << int(Qt::Key_1) << (Qt::ControlModifier | Qt::KeypadModifier) << V::accept
                                       << 0x53 << control << QString();
        QTest::newRow("K alone") << int(Qt::Key_K) << none << V::refuse << 0 << 0 << needsModifier;
        // Shift does not count as one of the required modifiers.
        QTest::newRow("Shift is not enough") << int(Qt::Key_K) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                             << V::refuse << 0 << 0 << needsModifier;
        QTest::newRow("Return alone") << int(Qt::Key_Return) << none << V::refuse << 0 << 0 << needsModifier;
        // Chords the application uses itself are refused with usedByUs even though they carry
        // Ctrl.
        QTest::newRow("copy") << int(Qt::Key_C) << Qt::KeyboardModifiers(Qt::ControlModifier) << V::refuse << 0 << 0
                              << usedByUs;
        QTest::newRow("paste") << int(Qt::Key_V) << Qt::KeyboardModifiers(Qt::ControlModifier) << V::refuse << 0 << 0
                               << usedByUs;
        // A standard shortcut of every window (refresh), also without a modifier.
        QTest::newRow("F5") << int(Qt::Key_F5) << none << V::refuse << 0 << 0 << usedByUs;
        QTest::newRow("quit") << int(Qt::Key_Q) << Qt::KeyboardModifiers(Qt::ControlModifier) << V::refuse << 0 << 0
                              << usedByUs;
        // A key the recorder has no code for is refused as unsupported, not as missing a modifier.
        QTest::newRow("key outside the table") << int(Qt::Key_Adiaeresis)
                                               << Qt::KeyboardModifiers(Qt::ControlModifier) << V::refuse << 0 << 0
                                               << unsupported;
        // Pressing only modifier keys is not a chord yet, so the recorder keeps waiting and shows
        // no message.
        QTest::newRow("modifier alone waits") << int(Qt::Key_Shift) << Qt::KeyboardModifiers(Qt::ControlModifier)
                                              << V::keepWaiting << 0 << 0 << QString();
        QTest::newRow("Super key alone waits") << int(Qt::Key_Super_L) << Qt::KeyboardModifiers(Qt::MetaModifier)
                                               << V::keepWaiting << 0 << 0 << QString();
        // Esc gives cancel rather than a refusal, so it can never be recorded as a combination.
        QTest::newRow("Esc cancels") << int(Qt::Key_Escape) << none << V::cancel << 0 << 0 << QString();
    }

    void judgesChords()
    {
        QFETCH(int, qtKey);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(HotKeyRecorder::Verdict::Kind, kind);
        QFETCH(int, keyCode);
        QFETCH(int, modifierMask);
        QFETCH(QString, message);
        // judge() only decides; it stores and grabs nothing, so these rows need no shown window.
        const HotKeyRecorder::Verdict verdict = m_recorder->judge(qtKey, modifiers);
        QCOMPARE(verdict.kind, kind);
        QCOMPARE(verdict.message, message);
        // Only an accepted verdict carries a combination; every other kind must leave it empty.
        if (kind == HotKeyRecorder::Verdict::accept) {
            QVERIFY(verdict.combination);
            QCOMPARE(verdict.combination->carbonKeyCode, keyCode);
            QCOMPARE(verdict.combination->carbonModifiers, modifierMask);
        } else {
            QVERIFY(!verdict.combination);
        }
    }

    void ownWindowShortcutsAreRefused()
    {
        // Ctrl+Alt+N is accepted until it is reserved, which shows the later refusal comes from
        // setReservedShortcuts.
        const auto before = m_recorder->judge(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(before.kind, HotKeyRecorder::Verdict::accept);
        m_recorder->setReservedShortcuts({QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N)});
        const auto after = m_recorder->judge(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(after.kind, HotKeyRecorder::Verdict::refuse);
        QCOMPARE(after.message, usedByUs);
        // The standard shortcuts stay refused next to the added ones.
        QCOMPARE(m_recorder->judge(Qt::Key_C, Qt::ControlModifier).kind, HotKeyRecorder::Verdict::refuse);
    }

    void recordingStoresTheChordAndGrabsIt()
    {
        showRecorder();
        // With nothing stored, the field shows the default combination.
        QCOMPARE(m_recorder->fieldText(), QString("Alt+T"));
        QTest::mouseClick(m_recorder->findChild<QPushButton *>("settings.hotKey.record"), Qt::LeftButton);
        QVERIFY(m_recorder->isRecording());
        // Starting to record pauses the service, and later checks confirm that the pause lasts
        // until recording ends.
        QVERIFY(m_service->isPaused());
        QCOMPARE(m_recorder->fieldText(), QString("请按下组合键…"));

        // A refused chord keeps the recorder waiting and the old combination stored.
        QTest::keyClick(m_recorder.get(), Qt::Key_K, Qt::ShiftModifier);
        QVERIFY(m_recorder->isRecording());
        QCOMPARE(m_recorder->message(), needsModifier);
        QCOMPARE(stored(), std::optional(HotKeyService::quickCaptureDefault));

        // Tab would move the focus away; while recording it is just a key.
        QTest::keyClick(m_recorder.get(), Qt::Key_Tab);
        QVERIFY(m_recorder->isRecording());

        // An accepted chord ends recording, resumes the service, writes JSON to the map and grabs
        // the chord, all in one step.
        QTest::keyClick(m_recorder.get(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!m_recorder->isRecording());
        QVERIFY(!m_service->isPaused());
        // The stored carbonKeyCode 40 is the 0x28 that judgesChords expects for the same chord.
        QCOMPARE(m_map.values.value(key).toString(), QString("{\"carbonKeyCode\":40,\"carbonModifiers\":4608}"));
        QCOMPARE(m_recorder->fieldText(), QString("Ctrl+Shift+K"));
        QCOMPARE(m_recorder->message(), QString());
        // An empty grab error means the service's grab of the new chord succeeded.
        QVERIFY(m_service->grabError(HotKeyService::quickCapture).isEmpty());
    }

    // Shift turns the 1 key into "!"; the recorder must keep the key, as the grab sees it.
    void shiftedSymbolsRecordTheirKey_data()
    {
        QTest::addColumn<int>("qtKey");
        // keysymOfKey names the unshifted key whose X keycode goes into the event; 0 sends no
        // native code at all.
        QTest::addColumn<uint>("keysymOfKey");
        QTest::addColumn<QString>("storedJson");
        QTest::addColumn<QString>("message");
        QTest::newRow("ctrl+shift+1") << int(Qt::Key_Exclam) << uint(XKB_KEY_1)
                                      << QString("{\"carbonKeyCode\":18,\"carbonModifiers\":4608}") << QString();
        QTest::newRow("ctrl+shift+minus") << int(Qt::Key_Underscore) << uint(XKB_KEY_minus)
                                          << QString("{\"carbonKeyCode\":27,\"carbonModifiers\":4608}") << QString();
        // Without a key code there is nothing to go back to.
        QTest::newRow("no key code") << int(Qt::Key_Exclam) << 0u << QString() << unsupported;
    }

    void shiftedSymbolsRecordTheirKey()
    {
        QFETCH(int, qtKey);
        QFETCH(uint, keysymOfKey);
        QFETCH(QString, storedJson);
        QFETCH(QString, message);
        quint32 keycode = 0;
        if (keysymOfKey != 0) {
            // The native keycode is looked up on the running X server because the recorder maps it
            // back to the key; the scope guard disconnects on every exit, including a failing
            // QVERIFY.
            xcb_connection_t *c = xcb_connect(nullptr, nullptr);
            auto disconnect = qScopeGuard([c] { xcb_disconnect(c); });
            xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c);
            std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(
                xcb_key_symbols_get_keycode(symbols, keysymOfKey), &std::free);
            // The keycode array is separate memory, so the symbol table can be freed before the
            // array is read.
            xcb_key_symbols_free(symbols);
            QVERIFY(codes && codes.get()[0] != XCB_NO_SYMBOL);
            keycode = codes.get()[0];
        }
        showRecorder();
        m_recorder->startRecording();
        const Qt::KeyboardModifiers modifiers = Qt::ControlModifier | Qt::ShiftModifier;
        // The event carries Qt's shifted symbol as key and the X keycode as native scan code, the
        // shape in which a real Ctrl+Shift press of that key arrives.
        QKeyEvent press(QEvent::KeyPress, qtKey, modifiers, keycode, 0, 0);
        QCoreApplication::sendEvent(m_recorder.get(), &press);
        QCOMPARE(m_recorder->message(), message);
        // An empty storedJson marks the refused row: recording goes on and the default stays
        // stored.
        if (storedJson.isEmpty()) {
            QVERIFY(m_recorder->isRecording());
            QCOMPARE(stored(), std::optional(HotKeyService::quickCaptureDefault));
        } else {
            QVERIFY(!m_recorder->isRecording());
            QCOMPARE(m_map.values.value(key).toString(), storedJson);
        }
    }

    void keyboardStartsRecording_data()
    {
        QTest::addColumn<int>("qtKey");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Return") << int(Qt::Key_Return);
    }

    void keyboardStartsRecording()
    {
        QFETCH(int, qtKey);
        showRecorder();
        // Space and Return on the focused recorder start recording from the keyboard.
        m_recorder->setFocus();
        QTest::keyClick(m_recorder.get(), Qt::Key(qtKey));
        QVERIFY(m_recorder->isRecording());
        QTest::keyClick(m_recorder.get(), Qt::Key_F9);
        // F9 alone is stored as key code 0x65 with an empty mask, matching its judgesChords row.
        QCOMPARE(stored(), std::optional(HotKeyCombination{0x65, 0}));
    }

    void clearingStoresFalse()
    {
        showRecorder();
        auto *clear = m_recorder->findChild<QPushButton *>("settings.hotKey.clear");
        QVERIFY(clear->isEnabled());
        QTest::mouseClick(clear, Qt::LeftButton);
        const QVariant value = m_map.values.value(key);
        // Clearing stores a bool false instead of removing the entry, so a cleared preference can
        // be told apart from one never set.
        QCOMPARE(value.typeId(), int(QMetaType::Bool));
        QCOMPARE(value.toBool(), false);
        QCOMPARE(m_recorder->fieldText(), QString("未设置"));
        QVERIFY(!clear->isEnabled());
        // A new service over the same preferences keeps it cleared.
        HotKeyService later(m_map.storage());
        // Reloading from the same map gives no combination at all, not the default; the stored
        // false is what makes this so.
        QVERIFY(!later.combination(HotKeyService::quickCapture));
    }

    void everyWayOutOfRecordingGrabsAgain_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("Esc") << "esc";
        QTest::newRow("click the field again") << "click";
        QTest::newRow("focus moves elsewhere") << "focus";
        QTest::newRow("window hides") << "hide";
        QTest::newRow("recorder destroyed") << "destroy";
    }

    void everyWayOutOfRecordingGrabsAgain()
    {
        QFETCH(QString, way);
        // A separate parent window with a second button gives focus somewhere to move and a window
        // to hide; the recorder is deleted with that window unless the destroy row deletes it
        // first.
        QWidget window;
        auto *recorder = new HotKeyRecorder(m_service.get(), HotKeyService::quickCapture, &window);
        auto *other = new QPushButton("other", &window);
        other->move(0, 80);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        recorder->startRecording();
        QVERIFY(m_service->isPaused());
        // startRecording also takes focus, which the focus row needs so that focusing the other
        // button is a real change.
        QVERIFY(recorder->hasFocus());

        if (way == "esc")
            QTest::keyClick(recorder, Qt::Key_Escape);
        else if (way == "click")
            QTest::mouseClick(recorder->findChild<QPushButton *>("settings.hotKey.record"), Qt::LeftButton);
        else if (way == "focus")
            other->setFocus();
        else if (way == "hide")
            window.hide();
        else
            delete recorder;

        // Every way out must resume the service; after delete the recorder pointer dangles, so
        // isRecording is asked only in the other rows.
        QVERIFY(!m_service->isPaused());
        if (way != "destroy")
            QVERIFY(!recorder->isRecording());
        // None of the exits stores anything, so the default remains.
        QCOMPARE(stored(), std::optional(HotKeyService::quickCaptureDefault));
    }

    void chordHeldByAnotherProgramIsRefused()
    {
        // Ctrl plus Mod1, the X modifier that the test pairs with Alt in the chord it types.
        ForeignGrab foreign(XKB_KEY_g, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
        QVERIFY(foreign.held());
        showRecorder();
        m_recorder->startRecording();
        QTest::keyClick(m_recorder.get(), Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);

        // Unlike a chord that judge() refuses, a failed grab ends recording and reports through
        // the message label.
        QVERIFY(!m_recorder->isRecording());
        QCOMPARE(m_recorder->message(), QString("快捷键 Ctrl+Alt+G 已被其他程序占用，请在设置中换一个组合。"));
        // The combination that worked stays stored, shown and grabbed.
        QCOMPARE(stored(), std::optional(HotKeyService::quickCaptureDefault));
        QCOMPARE(m_recorder->fieldText(), QString("Alt+T"));
        QVERIFY(m_service->grabError(HotKeyService::quickCapture).isEmpty());
        // The message label must be visible, not only filled in.
        QVERIFY(m_recorder->findChild<QLabel *>("settings.hotKey.message")->isVisible());
    }
};

QTEST_MAIN(TestHotKeyRecorder)
#include "tst_hotkeyrecorder.moc"
