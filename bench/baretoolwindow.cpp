// The baseline of the launch benchmarks: the least a Qt program with Quenmoss's kind of
// window needs to do. It creates one OpenGL 3.3 core context (as the liquid renderer
// asks for), makes it current on an offscreen surface, shows one frameless tool window
// that stays on top, and then waits in the event loop until it is ended.

#include <QApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QWidget>

#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setVersion(3, 3);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    QOpenGLContext context;
    context.setFormat(format);
    if (!context.create() || !context.makeCurrent(&surface)) {
        std::fputs("no OpenGL context\n", stderr);
        return 1;
    }

    QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                | Qt::WindowDoesNotAcceptFocus);
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.setWindowTitle(QStringLiteral("bare tool window"));
    window.setGeometry(600, 40, 320, 120);
    window.show();
    return application.exec();
}
