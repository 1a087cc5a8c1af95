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
    // Files given to the program (by the file manager's "Open with") join the list.
    window.AddCommandLinePaths(QCoreApplication::arguments().mid(1));
    window.show();
    return app.exec();
}
