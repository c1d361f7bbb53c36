/*
 * Checks that x11::rawInputEventType reports an XInput2 event type only for an xcb generic event
 * whose extension byte matches the opcode it is given, using a data-driven table of source name,
 * response type and extension.
 */
#include "platform/rawinputevents.h"

#include <QTest>

#include <xcb/xinput.h>

#include <optional>

using namespace quenmoss;

// Lets the QTest column and QFETCH carry the optional expected type; an empty optional means the
// event is not recognised.
Q_DECLARE_METATYPE(std::optional<uint16_t>)

class TestRawInputEvents : public QObject {
    Q_OBJECT

private slots:
    // Only a generic event of the extension itself names an XInput2 event type; a sent
    // event (high bit set) counts like any other.
    void readsTheEventTypeOfItsOwnExtensionOnly_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<int>("responseType");
        QTest::addColumn<int>("extension");
        QTest::addColumn<std::optional<uint16_t>>("expected");

        // Any value works as long as it equals the opcode passed in the call below; the
        // other-extension row uses one more than it.
        const int opcode = 131;
        const std::optional<uint16_t> motion = uint16_t(XCB_INPUT_RAW_MOTION);
        QTest::newRow("raw motion") << QByteArray("xcb_generic_event_t") << int(XCB_GE_GENERIC) << opcode << motion;
        QTest::newRow("sent raw motion")
            << QByteArray("xcb_generic_event_t") << int(XCB_GE_GENERIC | 0x80) << opcode << motion;
        QTest::newRow("another extension")
            << QByteArray("xcb_generic_event_t") << int(XCB_GE_GENERIC) << opcode + 1 << std::optional<uint16_t>();
        QTest::newRow("core key press")
            << QByteArray("xcb_generic_event_t") << int(XCB_KEY_PRESS) << opcode << std::optional<uint16_t>();
        QTest::newRow("not from xcb")
            << QByteArray("windows_generic_MSG") << int(XCB_GE_GENERIC) << opcode << std::optional<uint16_t>();
    }

    void readsTheEventTypeOfItsOwnExtensionOnly()
    {
        QFETCH(QByteArray, source);
        QFETCH(int, responseType);
        QFETCH(int, extension);
        QFETCH(std::optional<uint16_t>, expected);

        xcb_ge_generic_event_t event{};
        event.response_type = uint8_t(responseType);
        event.extension = uint8_t(extension);
        // The event type is the same in every row, so only the source, the response type and the
        // extension byte decide the result.
        event.event_type = XCB_INPUT_RAW_MOTION;
        QCOMPARE(x11::rawInputEventType(source, &event, 131), expected);
    }
};

QTEST_GUILESS_MAIN(TestRawInputEvents)
#include "tst_rawinputevents.moc"
