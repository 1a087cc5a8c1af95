// Velmora: the desktop window.
#include <QApplication>
#include <QStyleFactory>

#include "app/Form1.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Velmora");
    QApplication::setOrganizationName("Tervola");
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    velmora::Form1 window;
    window.show();
    return app.exec();
}
