// A Wayland test window: `ostrel-test-window TITLE APP_ID [--dialog]`. With --dialog it also
// opens a dialog (transient for the main window) titled TITLE-dialog.
#include <QApplication>
#include <QDialog>
#include <QWidget>
#include <cstring>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc > 2) QGuiApplication::setDesktopFileName(argv[2]);
    QWidget window;
    window.setWindowTitle(argc > 1 ? argv[1] : "test-window");
    window.resize(640, 400);
    window.show();
    QDialog* dialog = nullptr;
    if (argc > 3 && std::strcmp(argv[3], "--dialog") == 0) {
        dialog = new QDialog(&window);
        dialog->setWindowTitle(window.windowTitle() + "-dialog");
        dialog->resize(320, 200);
        dialog->show();
    }
    return app.exec();
}
