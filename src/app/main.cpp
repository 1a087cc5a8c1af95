// Velmora: the desktop window.
#include <QApplication>
#include <QStyleFactory>

#include <cstdio>
#include <cstring>

#include "app/Form1.h"
#include "imaging/MemoryBudget.h"

namespace {

// The help text; the manual page is made from it (help2man).
constexpr const char* kUsage =
    "Usage: velmora [FILE|FOLDER]...\n"
    "Opens the Velmora window, which converts videos (AVI, MP4, MOV, MKV, WebM,\n"
    "MPEG, TS, WMV, FLV, OGV, 3GP, animated GIF) and SWF movies to animated GIF\n"
    "files. Files given join the list; a folder adds every file of its tree.\n"
    "\n"
    "Options:\n"
    "  --help           this text\n"
    "  --version        the version\n"
    "\n"
    "The conversions themselves, and every GIF option, are also on the command\n"
    "line: see velmora-cli(1).\n";

}  // namespace

int main(int argc, char** argv) {
    velmora::ShareOneHeapArena();
    // Answered before a window (or a screen) is needed.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("velmora %s\n", VELMORA_VERSION);
            return 0;
        }
    }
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
