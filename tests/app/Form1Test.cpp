// The main window on Qt's offscreen platform, with its dialogs answered by the
// test instead of a user.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QMovie>
#include <QTest>
#include <QSet>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>

#include "app/Form1.h"
#include "app/SampleFiles.h"
#include "app/Settings.h"
#include "support/TestSupport.h"

// Texts of the window as text in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace velmora {
namespace {

// Overrides every dialog and shell hook of the window so nothing waits for a person. Each question
// returns the answer field the test set beforehand, and each call is recorded in a field the test
// reads back afterwards. An empty answer string stands for a cancelled dialog.
class TestForm : public Form1 {
public:
    std::vector<std::string> messages;
    std::vector<std::string> reports;
    QString folderAnswer;
    QString lastBrowseInitial;
    QStringList filesAnswer;
    QString lastFilters;
    QString lastFilesInitial;
    QString inputAnswer;
    QString lastInputDefault;
    // The answer to every yes/no question; the questions themselves go into questions, so a test
    // can count them.
    bool yesAnswer = false;
    std::vector<std::string> questions;
    QStringList openedFolders;

    // Boxes are recorded, not shown, so a run never stops on a modal box; tests compare the whole
    // list, for example just "Done." after a clean run.
    void ShowMessage(const std::string& text, MessageIcon = MessageIcon::None) override {
        messages.push_back(text);
    }
    // Tests expect this to stay empty through ordinary use.
    void ShowErrorReport(const std::string& text) override { reports.push_back(text); }

protected:
    // The initial folder is kept so tests can check where the dialog would open, such as the
    // folder last browsed to.
    QString BrowseForFolder(const QString&, const QString& initialFolder) override {
        lastBrowseInitial = initialFolder;
        return folderAnswer;
    }
    // The filters come as one string with entries separated by ";;", which
    // EveryKindOfVideoCanBeAdded splits.
    QStringList GetOpenFileNames(const QString&, const QString& filters, const QString& initialFolder) override {
        lastFilters = filters;
        lastFilesInitial = initialFolder;
        return filesAnswer;
    }
    // Also serves the extension prompt of a folder scan; the default kept here shows what the
    // window offered.
    QString InputBox(const QString&, const QString& defaultText) override {
        lastInputDefault = defaultText;
        return inputAnswer;
    }
    bool AskYesNo(const QString& question) override {
        questions.push_back(question.toStdString());
        return yesAnswer;
    }
    // Both opening hooks record the path and report success only while canOpen is true.
    bool OpenFolder(const QString& path) override {
        openedFolders << path;
        return canOpen;
    }
    bool OpenFile(const QString& path) override {
        openedFiles << path;
        return canOpen;
    }
    // Always picks Motion JPEG. The two flags say whether the choice serves every movie of the run
    // and whether to stop asking. Returning false is a cancel, which the run reports as "Skipped:
    // cancelled".
    bool AskAviCompression(AviCompressionOptions& options, bool& everyMovie, bool& dontAsk) override {
        ++compressionQuestions;
        options.compressor = AviCompressionOptions::Compressor::MotionJpeg;
        everyMovie = compressionForEveryMovie;
        dontAsk = compressionDontAsk;
        return !compressionCancelled;
    }

public:
    // False acts as a system with no program for the file, which the window must then report in a
    // message.
    bool canOpen = true;  // a program is set up to show files and folders
    QStringList openedFiles;
    int compressionQuestions = 0;
    bool compressionForEveryMovie = false;
    bool compressionDontAsk = false;
    bool compressionCancelled = false;
};

// Lets the window's events run until its run has ended (at most a minute).
bool WaitForRun(const Form1& form) {
    // 6000 waits of 10 ms make the minute, and each qWait runs the event loop so progress and the
    // run's end reach the window. The last processEvents delivers events posted as the run
    // finished. A false result lets a test stop with ASSERT instead of checking a half-done run.
    for (int i = 0; i < 6000 && form.IsRunning(); ++i) QTest::qWait(10);
    QCoreApplication::processEvents();
    return !form.IsRunning();
}

// Every test starts from an empty settings store.
class Window : public ::testing::Test {
protected:
    void SetUp() override {
        // main points XDG_CONFIG_HOME at a private folder, and the window's settings live under
        // Tervola inside it. Removing that tree makes every test a first start, whatever earlier
        // tests stored.
        std::filesystem::remove_all(std::string(qgetenv("XDG_CONFIG_HOME").constData()) + "/Tervola");
    }
};

// Shows the window and waits until it has the keyboard: focus moves, and
// keys go, only in an active window.
bool ShowActive(QWidget& window) {
    window.show();
    window.activateWindow();
    // Returns false when the window never becomes active, which tests turn into an ASSERT failure
    // rather than sending keys nowhere.
    return QTest::qWaitForWindowActive(&window);
}

// Gives the row's centre in viewport coordinates, because the list's mouse events are sent to its
// viewport.
QPoint CentreOf(QTreeWidget* list, int row) { return list->visualItemRect(list->topLevelItem(row)).center(); }

void SendMouse(QWidget* target, QEvent::Type type, const QPoint& at, Qt::MouseButtons held) {
    // The event is built by hand so the held buttons can be set. A move names no button of its own
    // but still says whether the left one is down, while a press or release names the left button.
    QMouseEvent event(type, at, target->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

TEST_F(Window, FirstStartShowsTheDefaults) {
    TestForm form;
    EXPECT_EQ(form.windowTitle(), "Velmora");
    EXPECT_EQ(form.fileList->headerItem()->text(0), "AVI / SWF File(s)");
    EXPECT_EQ(form.fpsText->text(), "5");
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // The desktop default is checked only when the desktop folder exists; otherwise another folder
    // is chosen, as the next test shows.
    if (QDir(desktop).exists()) {
        EXPECT_EQ(form.outputFolderText->text(), desktop + "/");
    }
    EXPECT_TRUE(form.saveToFolderOption->isChecked());
    EXPECT_FALSE(form.saveBesideOption->isChecked());
    EXPECT_TRUE(form.folderRow->isEnabled());
    EXPECT_EQ(form.progressBar->text(), "Progress Bar");
    EXPECT_EQ(form.startButton->text(), "&Start Converting");
}

TEST_F(Window, DefaultOutputFolderIsOneThatExists) {
    // A fresh account: no desktop folder, then a pictures folder, then both.
    test::TempDir home;
    // HOME points at an empty temporary folder for this test and is restored at the end. The
    // checks use EXPECT, so the loop always reaches the restore.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(home.Path().string()));
    const std::string h = home.Path().string();
    // Folders are added cumulatively from case to case. With none, the home folder is chosen; with
    // Pictures, that folder; once Desktop exists too, it is preferred to Pictures.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, h + "/"},
        {{"Pictures"}, h + "/Pictures/"},
        {{"Pictures", "Desktop"}, h + "/Desktop/"},
    };
    for (const auto& [folders, expected] : cases) {
        for (const std::string& f : folders) std::filesystem::create_directories(h + "/" + f);
        // Settings are cleared for each case so every window starts as a first start.
        std::filesystem::remove_all(std::string(qgetenv("XDG_CONFIG_HOME").constData()) + "/Tervola");
        TestForm form;
        EXPECT_EQ(form.outputFolderText->text().toStdString(), expected);
    }
    qputenv("HOME", oldHome);
}

TEST_F(Window, NeitherStoredOutputChoiceMeansTheFirst) {
    // Both values stored as False, and both unreadable, fall back to saving in the chosen folder.
    for (const auto& [one, two] : {std::pair{"False", "False"}, std::pair{"maybe", "sometimes"}}) {
        SaveSetting("Option1", one);
        SaveSetting("Option2", two);
        TestForm form;
        EXPECT_TRUE(form.saveToFolderOption->isChecked()) << one << " " << two;
        EXPECT_EQ(form.OutputPlaceChoice(), OutputPlace::ChosenFolder);
    }
}

TEST_F(Window, TheProgressCaptionIsShownAsItIs) {
    TestForm form;
    // %p, %v and %m are the markers QProgressBar's format expands; the caption must come through
    // literally, markers and all.
    form.Progress().SetCaption("Processing: 100%p %v %m.avi");
    EXPECT_EQ(form.progressBar->text(), "Processing: 100%p %v %m.avi");
    EXPECT_EQ(form.Progress().Caption(), "Processing: 100%p %v %m.avi");
}

TEST_F(Window, ChoicesAreStoredAsTheyChangeAndRestored) {
    {
        TestForm form;
        form.saveBesideOption->click();
        EXPECT_FALSE(form.folderRow->isEnabled());
        // Settings are written on each change while the window is still open, not only when it
        // closes.
        EXPECT_EQ(GetSetting("Option1"), "False");
        EXPECT_EQ(GetSetting("Option2"), "True");
        form.fpsText->setText("12");
        form.outputFolderText->setText("/some/where/");
        EXPECT_EQ(GetSetting("FPS"), "12");
        EXPECT_EQ(GetSetting("Text1"), "/some/where/");
    }
    // A new window using the same settings store reads back every choice, including the disabled
    // folder row.
    TestForm again;
    EXPECT_EQ(again.fpsText->text(), "12");
    EXPECT_EQ(again.outputFolderText->text(), "/some/where/");
    EXPECT_TRUE(again.saveBesideOption->isChecked());
    EXPECT_FALSE(again.folderRow->isEnabled());
    again.saveToFolderOption->click();
    EXPECT_TRUE(again.folderRow->isEnabled());
}

TEST_F(Window, BrowsingSetsTheFolderWithOneTrailingSeparator) {
    TestForm form;
    // Each answer gets exactly one trailing separator, so the root stays "/" rather than "//"; the
    // stored LastFolderDot keeps the answer as it was given.
    const std::pair<const char*, const char*> answers[] = {{"/tmp/out", "/tmp/out/"}, {"/", "/"}};
    for (const auto& [answer, text] : answers) {
        form.folderAnswer = answer;
        form.browseButton->click();
        EXPECT_EQ(form.outputFolderText->text(), text);
        EXPECT_EQ(GetSetting("LastFolderDot"), answer);
    }
    // The next browse starts in the folder last chosen, without its added separator.
    EXPECT_EQ(form.lastBrowseInitial, "/tmp/out");
    form.folderAnswer.clear();  // cancelled
    form.browseButton->click();
    // A cancelled browse keeps both the field and the stored folder as they were.
    EXPECT_EQ(form.outputFolderText->text(), "/");
    EXPECT_EQ(GetSetting("LastFolderDot"), "/");
}

TEST_F(Window, RemovingAndClearingEntries) {
    TestForm form;
    for (const char* p : {"/a.avi", "/b.avi", "/c.avi", "/d.avi"}) form.AddEntry(p);
    form.fileList->setCurrentItem(form.fileList->topLevelItem(1));
    // Delete removes the current entry, here b.avi in the second row.
    QTest::keyClick(form.fileList, Qt::Key_Delete);
    EXPECT_EQ(form.Entries(), QStringList({"/a.avi", "/c.avi", "/d.avi"}));
    form.fileList->setCurrentItem(form.fileList->topLevelItem(0));
    // Double-clicking an entry that has no result yet removes it.
    emit form.fileList->itemDoubleClicked(form.fileList->topLevelItem(0), 0);
    EXPECT_EQ(form.Entries(), QStringList({"/c.avi", "/d.avi"}));

    form.SetBusy(true);  // nothing is edited while the hourglass shows
    QTest::keyClick(form.fileList, Qt::Key_Delete);
    form.clearButton->click();
    // Both Delete and Clear were ignored while busy.
    EXPECT_EQ(form.Entries().size(), 2);
    form.SetBusy(false);
    form.clearButton->click();
    EXPECT_TRUE(form.Entries().isEmpty());
    QTest::keyClick(form.fileList, Qt::Key_Delete);  // on an empty list: nothing
    // Nothing done on the empty list may end in an error report.
    EXPECT_TRUE(form.reports.empty());
}

TEST_F(Window, DraggingAnEntryMovesItThroughTheList) {
    TestForm form;
    form.show();
    for (const char* p : {"/one.avi", "/two.avi", "/three.avi"}) form.AddEntry(p);
    QWidget* viewport = form.fileList->viewport();
    // Row 0 is dragged across row 1 to row 2. The entry moves step by step, so the two others each
    // shift up one place.
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, CentreOf(form.fileList, 0));
    SendMouse(viewport, QEvent::MouseMove, CentreOf(form.fileList, 1), Qt::LeftButton);
    SendMouse(viewport, QEvent::MouseMove, CentreOf(form.fileList, 2), Qt::LeftButton);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, CentreOf(form.fileList, 2));
    EXPECT_EQ(form.Entries(), QStringList({"/two.avi", "/three.avi", "/one.avi"}));

    // Moving after the button is released changes nothing.
    SendMouse(viewport, QEvent::MouseMove, CentreOf(form.fileList, 0), Qt::NoButton);
    EXPECT_EQ(form.Entries(), QStringList({"/two.avi", "/three.avi", "/one.avi"}));

    // Entries with the same text are never exchanged.
    form.clearButton->click();
    // The drag from row 0 to row 1 goes between two entries with the same path.
    for (const char* p : {"/same.avi", "/same.avi", "/x.avi"}) form.AddEntry(p);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, CentreOf(form.fileList, 0));
    SendMouse(viewport, QEvent::MouseMove, CentreOf(form.fileList, 1), Qt::LeftButton);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, CentreOf(form.fileList, 1));
    EXPECT_EQ(form.Entries(), QStringList({"/same.avi", "/same.avi", "/x.avi"}));
}

TEST_F(Window, AddingFilesByTheDialog) {
    TestForm form;
    form.filesAnswer = {"/m/a b.avi", "/m/c.swf"};
    form.addFilesButton->click();
    EXPECT_EQ(form.Entries(), QStringList({"/m/a b.avi", "/m/c.swf"}));
    // No folder has been used yet, so the dialog gets an empty initial folder.
    EXPECT_EQ(form.lastFilesInitial, "");
    // The dialog starts in the folder last used, in this session and the next.
    form.filesAnswer = {};
    // An empty answer is a cancel, so nothing is added, but the dialog still opened in the folder
    // of the files taken before.
    form.addFilesButton->click();
    EXPECT_EQ(form.lastFilesInitial, "/m");
    // A second window sharing the settings store opens the dialog in the same folder.
    TestForm next;
    next.addFilesButton->click();
    EXPECT_EQ(next.lastFilesInitial, "/m");
}

TEST_F(Window, FitsSmallAndScaledScreens) {
    // 1366 x 768 at 100%, and 1920 x 1080 at 200% (960 x 540 logical pixels),
    // less a title bar and a panel.
    TestForm form;
    form.show();
    // Both the minimum size hint and the actual size must fit the room left on each screen.
    // processEvents lets the layout settle before the size is read.
    for (const QSize screen : {QSize(1366, 768), QSize(960, 540)}) {
        const QSize room = screen - QSize(0, 80);
        EXPECT_LE(form.minimumSizeHint().width(), room.width());
        EXPECT_LE(form.minimumSizeHint().height(), room.height());
        form.resize(room);
        QCoreApplication::processEvents();
        EXPECT_EQ(form.size(), room);
        // Start stays within reach: the controls scroll.
        EXPECT_TRUE(form.startButton->isVisibleTo(&form));
    }
}

// A folder tree of three AVI files, another file and a lock file.
class WindowFolders : public Window {
protected:
    // Every file is one byte, so only names and folders matter. ~lock.avi ends in .avi, but it is
    // left out of every expected list below.
    void SetUp() override {
        Window::SetUp();
        std::filesystem::create_directories(dir.Path() / "tree" / "B" / "C");
        for (const char* f : {"x.avi", "B/y.AVI", "B/C/z.avi", "B/notes.txt", "~lock.avi"})
            test::WriteFileBytes((dir.Path() / "tree" / f).string(), {1});
        root = QString::fromStdString((dir.Path() / "tree").string());
    }
    test::TempDir dir;
    QString root;
};

TEST_F(WindowFolders, AFolderScanAddsTheTreesFilesOfTheExtension) {
    struct Case {
        const char* extension;
        QStringList relative;
        bool inOrder;  // the folder's files, then each sub-folder's
    };
    // avi matches y.AVI regardless of case. "*" takes every file but the lock file, in an order
    // the test does not fix, so that case is compared only as a set.
    const Case cases[] = {{"avi", {"/x.avi", "/B/y.AVI", "/B/C/z.avi"}, true},
                          {"*", {"/x.avi", "/B/notes.txt", "/B/y.AVI", "/B/C/z.avi"}, false}};
    for (const Case& c : cases) {
        TestForm form;
        form.inputAnswer = c.extension;
        form.folderAnswer = root;
        form.addFolderButton->click();
        // lastInputDefault is avi on both passes: on the first it is the default, and on the
        // second it comes from the Extension setting reset at the end of the loop.
        EXPECT_EQ(form.lastInputDefault, "avi");  // the default, then the last one typed
        QStringList expected;
        for (const QString& r : c.relative) expected << root + r;
        const QStringList entries = form.Entries();
        if (c.inOrder) {
            EXPECT_EQ(entries, expected);
        }
        EXPECT_EQ(QSet<QString>(entries.begin(), entries.end()), QSet<QString>(expected.begin(), expected.end()))
            << c.extension;
        EXPECT_EQ(GetSetting("LastFolder"), root);
        EXPECT_FALSE(form.IsBusy());
        SaveSetting("Extension", "avi");
    }
}

// Each of the two prompts can be cancelled, and neither cancel adds an entry.
TEST_F(WindowFolders, ACancelledFolderScanAddsNothing) {
    TestForm form;
    form.folderAnswer = root;
    form.addFolderButton->click();  // no extension given
    form.inputAnswer = "avi";
    form.folderAnswer.clear();
    form.addFolderButton->click();  // no folder chosen
    EXPECT_TRUE(form.Entries().isEmpty());
}

TEST_F(WindowFolders, ADropAddsEachFoldersTreeAndEachFile) {
    TestForm form;
    const QString b = root + "/B", c = root + "/B/C";
    QMimeData files;
    // C is dropped before B, whose tree contains C again, and then a file that does not exist,
    // which is added as it is.
    files.setUrls({QUrl::fromLocalFile(c), QUrl::fromLocalFile(b), QUrl::fromLocalFile("/elsewhere/clip.avi")});
    QWidget* viewport = form.fileList->viewport();
    // The enter event is checked first; only an accepted drag leads to a drop.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    // z.avi is in both trees: once in the list, and the window says so.
    EXPECT_EQ(form.Entries(), QStringList({c + "/z.avi", b + "/notes.txt", b + "/y.AVI", "/elsewhere/clip.avi"}));
    EXPECT_EQ(form.summaryLabel->text(), "1 file is in the list already: not added again.");
    // Only drops of files are taken.
    QMimeData text;
    text.setText("not a file");
    QDragEnterEvent textEnter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &textEnter);
    EXPECT_FALSE(textEnter.isAccepted());
}

TEST_F(Window, EveryKindOfVideoCanBeAdded) {
    TestForm form;
    form.addFilesButton->click();
    const QStringList filters = form.lastFilters.split(";;");
    ASSERT_GT(filters.size(), 2);
    // The first filter lists every extension. Requiring a space or an opening bracket before "*."
    // keeps ts from matching inside m2ts.
    EXPECT_TRUE(filters[0].startsWith("All supported files ("));
    for (const char* ext : {"avi", "swf", "mp4", "m4v", "mov", "mkv", "webm", "mpg", "mpeg", "ts", "m2ts", "wmv", "asf",
                            "flv", "ogv", "3gp", "gif"})
        EXPECT_TRUE(filters[0].contains(QString(" *.%1").arg(ext)) || filters[0].contains(QString("(*.%1").arg(ext)))
            << ext;
    EXPECT_EQ(filters[1], "AVI Files (*.avi)");
    EXPECT_EQ(filters[2], "SWF Files (*.swf)");

    // Several extensions at once in the folder scan's prompt.
    test::TempDir dir;
    for (const char* f : {"a.avi", "b.MP4", "c.swf", "d.txt", "e.mkv"}) test::WriteFileBytes(dir.File(f), {1});
    const QString root = QString::fromStdString(dir.Path().string());
    // One prompt answer with spaces, a comma and a leading dot names three extensions. b.MP4
    // matches despite its case, while d.txt and e.mkv are left out.
    form.inputAnswer = "avi mp4, .swf";
    form.folderAnswer = root;
    form.addFolderButton->click();
    EXPECT_EQ(form.Entries(), QStringList({root + "/a.avi", root + "/b.MP4", root + "/c.swf"}));

    // Files and folders the program was started with.
    form.clearButton->click();
    const auto cwd = std::filesystem::current_path();
    // Relative command-line paths are taken against the current folder, so the test switches into
    // the temporary folder for the call and back after it.
    std::filesystem::current_path(dir.Path());
    std::filesystem::create_directory(dir.File("sub"));
    test::WriteFileBytes(dir.File("sub/f.webm"), {1});
    form.AddCommandLinePaths({"a.avi", "sub"});
    std::filesystem::current_path(cwd);
    // A folder given on the command line adds the files in it, here sub/f.webm.
    EXPECT_EQ(form.Entries(), QStringList({root + "/a.avi", root + "/sub/f.webm"}));
}

TEST_F(Window, SampleFilesAreRecordedOnceAndAddedOnce) {
    TestForm form;  // the first start records the samples beside the program
    // The first window records the sample list as a scrambled Snapshot setting; unscrambled, it
    // must name the MJPEG test pattern under Samples.
    const std::string snapshot = GetSetting("Snapshot").toLatin1().toStdString();
    ASSERT_FALSE(snapshot.empty());
    const std::string list = UnscrambleText(snapshot, kSampleKey);
    EXPECT_NE(list.find("/Samples/test_pattern_mjpeg.avi"), std::string::npos);

    // The first click adds the three samples and the second adds none, though each click asks its
    // question.
    form.samplesButton->click();
    const int count = form.Entries().size();
    EXPECT_EQ(count, 3);
    form.samplesButton->click();
    EXPECT_EQ(form.Entries().size(), count);  // not added twice
    EXPECT_EQ(form.questions.size(), 2u);
    EXPECT_TRUE(form.openedFolders.isEmpty());  // answered No
    // Answered Yes, the click opens the samples folder, with its trailing separator.
    form.yesAnswer = true;
    form.samplesButton->click();
    ASSERT_EQ(form.openedFolders.size(), 1);
    EXPECT_TRUE(form.openedFolders[0].endsWith("/Samples/"));
    EXPECT_TRUE(form.reports.empty());
}

TEST(SampleFiles, ScrambleVectorsAndANonAsciiPathThroughTheStore) {
    // Unscrambling must undo scrambling, for a short text and for every byte value from 1 to 255.
    EXPECT_EQ(UnscrambleText(ScrambleText("abc", kSampleKey), kSampleKey), "abc");
    // The two single-byte cases pin down the wrap-around: 255 - 'v' comes out as 255, and the next
    // value, 256 - 'v', comes out as 1, not 0.
    EXPECT_EQ(ScrambleText(std::string(1, char(255 - 'v')), kSampleKey), std::string(1, char(255)));
    EXPECT_EQ(ScrambleText(std::string(1, char(256 - 'v')), kSampleKey), std::string(1, char(1)));
    std::string all;
    for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
    EXPECT_EQ(UnscrambleText(ScrambleText(all, kSampleKey), kSampleKey), all);

    // Non-ASCII bytes go through the settings store as Latin-1 text and must come back unchanged.
    const std::string path = "/home/zoÃ«/VidÃ©os/æ ç».avi|/tmp/b.swf";
    SaveSetting("Snapshot", QString::fromLatin1(ScrambleText(path, kSampleKey)));
    EXPECT_EQ(UnscrambleText(GetSetting("Snapshot").toLatin1().toStdString(), kSampleKey), path);
}

TEST(ApplicationTitle, DropsTheLastWordAndKeepsOneWordNames) {
    EXPECT_EQ(Form1::ApplicationTitleFor("Velmora"), "Velmora");
    EXPECT_EQ(Form1::ApplicationTitleFor("Velmora Video Converter"), "Velmora Video");
    const QString longName = "Velmora Professional Video Batch Converter X";  // 44 characters
    const QString title = Form1::ApplicationTitleFor(longName);
    // The title must be at most 40 characters long and must be followed by a space in the full
    // name, so only whole words are dropped.
    EXPECT_LE(title.size(), 40);
    EXPECT_TRUE(longName.startsWith(title + " "));
}

TEST_F(Window, StartsWithTheSkinAndCursorsBesideTheProgram) {
    TestForm form;
    // The skin found beside the program sets a style sheet that addresses PushButton2, and the
    // start button gets a bitmap cursor rather than a built-in shape.
    EXPECT_NE(qApp->styleSheet().indexOf("QPushButton#PushButton2"), -1);
    EXPECT_EQ(form.startButton->cursor().shape(), Qt::BitmapCursor);  // HAND-M.CUR
    EXPECT_FALSE(form.windowIcon().isNull());
}

// Run as a copy of this program in a folder without companion files.
TEST_F(Window, FallsBackWithoutCompanionFiles) {
    // The child runs from a copy alone in an empty folder. Each companion then falls back: no
    // style sheet, the built-in pointing hand, no Snapshot, and no samples to add.
    if (std::getenv("VELMORA_BARE_CHILD")) {
        // Cleared first so the check below sees only what this window sets.
        qApp->setStyleSheet({});
        TestForm form;
        EXPECT_TRUE(qApp->styleSheet().isEmpty());
        EXPECT_EQ(form.startButton->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_TRUE(GetSetting("Snapshot").isEmpty());  // no samples: tried again next time
        form.samplesButton->click();
        EXPECT_TRUE(form.Entries().isEmpty());
        EXPECT_EQ(form.questions.size(), 1u);  // the question is asked all the same
        return;
    }
    // The parent copies its own executable, read through /proc/self/exe, into an empty temporary
    // folder and makes the copy executable.
    test::TempDir dir;
    const std::string copy = dir.File("bare_app_tests");
    std::filesystem::copy_file("/proc/self/exe", copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    // The child inherits the variable and takes the branch above. It is removed right after so the
    // rest of this process runs as usual.
    setenv("VELMORA_BARE_CHILD", "1", 1);
    // The filter makes the child run only this test.
    const auto r = test::RunCommand({copy, "--gtest_filter=Window.FallsBackWithoutCompanionFiles"});
    unsetenv("VELMORA_BARE_CHILD");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Exit code 0 alone is not enough: the output must show this one test passed, since a filter
    // matching nothing would also exit with 0.
    EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
}

class WindowConversion : public Window {
protected:
    void SetUp() override {
        Window::SetUp();
        // Test clips are made with the ffmpeg tool, so without it every conversion test is skipped
        // instead of failing.
        if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "the ffmpeg tool is not installed";
    }
    std::string MakeAvi(const std::string& name, int frames, const char* size = "64x48") {
        return test::MakeTestClip(dir, name, frames, size);
    }
    std::string MakeSwf(const std::string& name, int frames) {
        // An SWF container holding Motion JPEG frames at a rate of 5.
        return test::MakeTestClip(dir, name, frames, "64x48", "5", {"-c:v", "mjpeg", "-f", "swf"});
    }
    test::TempDir dir;
};

TEST_F(WindowConversion, StartConvertingWritesTheGifAndSaysDone) {
    TestForm form;
    form.AddEntry(QString::fromStdString(MakeAvi("clip.avi", 4)));
    form.outputFolderText->setText(QString::fromStdString(dir.Path().string()));
    form.startButton->click();
    // Stop is enabled as soon as the run starts, before it has ended.
    EXPECT_TRUE(form.stopButton->isEnabled());
    ASSERT_TRUE(WaitForRun(form));
    EXPECT_EQ(form.messages, (std::vector<std::string>{"Done."}));
    EXPECT_TRUE(std::filesystem::exists(dir.File("clip.gif")));
    // After the run, the bar is back to its idle caption and zero.
    EXPECT_EQ(form.progressBar->text(), "Progress Bar");
    EXPECT_EQ(form.progressBar->value(), 0);
    EXPECT_FALSE(form.IsBusy());
    EXPECT_FALSE(form.stopButton->isEnabled());
    EXPECT_TRUE(form.fileList->topLevelItem(0)->text(1).startsWith("Done, "));
    EXPECT_EQ(form.summaryLabel->text(), "1 converted");
    // A finished entry opens its GIF; the output folder opens from its button.
    emit form.fileList->itemDoubleClicked(form.fileList->topLevelItem(0), 0);
    EXPECT_EQ(form.openedFiles, QStringList{QString::fromStdString(dir.File("clip.gif"))});
    // The double-click opened the GIF and did not remove the entry, as it does for an entry
    // without a result.
    EXPECT_EQ(form.fileList->topLevelItemCount(), 1);
    form.openFolderButton->click();
    EXPECT_EQ(form.openedFolders, QStringList{QString::fromStdString(dir.Path().string())});
}

TEST_F(WindowConversion, EveryEntrySaysWhatBecameOfIt) {
    test::WriteFileBytes(dir.File("notes.txt"), {'n'});
    // These bytes make the file the run skips for having no JPEG images.
    const std::vector<uint8_t> noImages = {'F', 'W', 'S', 7, 15, 0, 0, 0, 0x00, 0x00, 0x0C, 0x01, 0x00, 0x00, 0x00};
    test::WriteFileBytes(dir.File("empty.swf"), noImages);
    const std::string cut = MakeAvi("cut.avi", 20);
    // Halving the file leaves an AVI whose data ends early; it is the entry expected to fail.
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
    const std::string out = dir.File("out");
    std::filesystem::create_directory(out);
    // Both settings of keep-going give the same statuses; only where the failure's message goes
    // differs.
    for (const bool keepGoing : {false, true}) {
        TestForm form;
        for (const std::string& f : {MakeAvi("good.avi", 3), MakeSwf("movie.swf", 2), dir.File("empty.swf"),
                                     dir.File("notes.txt"), cut})
            form.AddEntry(QString::fromStdString(f));
        form.outputFolderText->setText(QString::fromStdString(out));
        form.keepGoingCheck->setChecked(keepGoing);
        form.startButton->click();
        ASSERT_TRUE(WaitForRun(form));
        const auto status = [&](int i) { return form.fileList->topLevelItem(i)->text(1); };
        EXPECT_TRUE(status(0).startsWith("Done, ")) << status(0).toStdString();
        EXPECT_TRUE(status(1).startsWith("Done, ")) << status(1).toStdString();
        EXPECT_EQ(status(2), "Skipped: no JPEG images in this movie");
        EXPECT_EQ(status(3), "Skipped: not an AVI, SWF or video file");
        EXPECT_EQ(status(4), "Failed: Unexpected error creating GIF file.");
        EXPECT_EQ(form.summaryLabel->text(), "2 converted, 1 failed, 2 skipped");
        // Only the GIFs made are named.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(form.fileList->topLevelItem(i)->text(2).isEmpty(), i >= 2) << i;
        // Keeping going, the failure's message goes to the entry, not to a box.
        const std::vector<std::string> boxes =
            keepGoing ? std::vector<std::string>{"Done."}
                      : std::vector<std::string>{"Unexpected error creating GIF file.", "Done."};
        EXPECT_EQ(form.messages, boxes) << keepGoing;
        EXPECT_EQ(form.fileList->topLevelItem(4)->toolTip(1), "Unexpected error creating GIF file.");
        // The keep-going choice is stored when it is set.
        if (keepGoing) {
            EXPECT_EQ(GetSetting("KeepGoing"), "True");
        }
    }
}

TEST_F(WindowConversion, TheCompressionChoiceCanServeEveryMovie) {
    for (const bool everyMovie : {false, true}) {
        TestForm form;
        form.compressionForEveryMovie = everyMovie;
        form.AddEntry(QString::fromStdString(MakeSwf("a.swf", 2)));
        form.AddEntry(QString::fromStdString(MakeSwf("b.swf", 2)));
        form.outputFolderText->setText(QString::fromStdString(dir.Path().string()));
        form.startButton->click();
        ASSERT_TRUE(WaitForRun(form));
        // With two SWF movies, an answer that serves every movie means the question comes once;
        // otherwise it comes once per movie.
        EXPECT_EQ(form.compressionQuestions, everyMovie ? 1 : 2);
    }
}

TEST_F(WindowConversion, SelectingAnEntryShowsWhatItHoldsWithoutBlocking) {
    TestForm form;
    // 30 frames at 10 a second make a 3-second clip, so its details later read 3.00 s.
    form.AddEntry(QString::fromStdString(test::MakeTestClip(dir, "clip.mp4", 30, "320x240", "10", {"-c:v", "libx264"})));
    form.AddEntry(QString::fromStdString(MakeSwf("movie.swf", 4)));
    form.AddEntry(QString::fromStdString(dir.File("missing.avi")));
    struct Case {
        int row;
        const char* says;
        bool picture;
    };
    const Case cases[] = {{0, "320 x 240 pixels", true}, {1, "4 JPEG images, played at 5 a second", true},
                          {2, "Cannot be read: no such file", false}};
    for (const Case& c : cases) {
        form.fileList->setCurrentItem(form.fileList->topLevelItem(c.row));
        // The list stays live while the details are read.
        EXPECT_TRUE(QTest::qWaitFor([&] { return form.detailsLabel->text().contains(c.says); }, 10000))
            << c.row << ": " << form.detailsLabel->text().toStdString();
        // Only the two readable files show a thumbnail.
        EXPECT_EQ(!form.thumbnailLabel->pixmap().isNull(), c.picture) << c.row;
    }
    // Read once: selecting it again shows the details at once.
    form.fileList->setCurrentItem(form.fileList->topLevelItem(0));
    // This is checked without waiting: the details come from what was read the first time.
    EXPECT_TRUE(form.detailsLabel->text().contains("3.00 s")) << form.detailsLabel->text().toStdString();
}

TEST_F(WindowConversion, APartOfAVideoTypedOrPicked) {
    TestForm form;
    // 100 frames at 10 a second make a 10-second clip. Its sliders count tenths of a second, so 2
    // s is 20 and 5 s is 50.
    form.AddEntry(QString::fromStdString(test::MakeTestClip(dir, "ten.mp4", 100, "64x48", "10", {"-c:v", "libx264"})));
    form.AddEntry(QString::fromStdString(MakeAvi("whole.avi", 5)));
    form.outputFolderText->setText(QString::fromStdString(dir.Path().string()));
    QTreeWidgetItem* video = form.fileList->topLevelItem(0);
    form.fileList->setCurrentItem(video);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.trimGroup->isEnabled(); }, 10000));
    form.trimStartText->setText("2");
    // The end is typed in minutes and seconds. editingFinished is emitted by hand because setText
    // alone does not emit it.
    form.trimEndText->setText("0:05");
    emit form.trimEndText->editingFinished();
    EXPECT_EQ(video->text(3), "2.00 - 5.00");
    EXPECT_EQ(form.trimStartSlider->value(), 20);
    EXPECT_EQ(form.trimEndSlider->value(), 50);
    // AVI files are converted whole.
    form.fileList->setCurrentItem(form.fileList->topLevelItem(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.detailsLabel->text().contains("AVI"); }, 10000));
    EXPECT_FALSE(form.trimGroup->isEnabled());
    // The part waits while a run goes on, and can be changed again after it.
    form.fileList->setCurrentItem(video);
    ASSERT_TRUE(form.trimGroup->isEnabled());
    form.startButton->click();
    // The part cannot be edited while the run goes on.
    EXPECT_FALSE(form.trimGroup->isEnabled());
    ASSERT_TRUE(WaitForRun(form));
    EXPECT_TRUE(form.trimGroup->isEnabled());
    // 2 s to 5 s at 10 frames a second gives 30 frames. GIF delays are in hundredths of a second,
    // so they add up to 300.
    const std::vector<std::string> delays = test::GifDelays(dir.File("ten.gif"));
    int total = 0;
    for (const std::string& d : delays) total += std::stoi(d);
    EXPECT_EQ(total, 300);
    EXPECT_EQ(delays.size(), 30u);
    // Picked on the slider: from 9 s to the end.
    form.fileList->setCurrentItem(video);
    // 90 tenths is 9 s, and the end slider at its maximum means the end, which leaves 10 frames.
    form.trimStartSlider->setValue(90);
    form.trimEndSlider->setValue(form.trimEndSlider->maximum());
    EXPECT_EQ(video->text(3), "9.00 - end");
    form.startButton->click();
    ASSERT_TRUE(WaitForRun(form));
    EXPECT_EQ(test::GifFrameCount(dir.File("ten.gif")), 10);
}

TEST_F(WindowConversion, APreviewPlaysAndEstimatesTheWholeGif) {
    TestForm form;
    // 150 frames at 10 a second make 15 s; a 3-second preview of it holds 30 frames.
    form.AddEntry(QString::fromStdString(test::MakeTestClip(dir, "clip.mp4", 150, "160x120", "10", {"-c:v", "libx264"})));
    form.AddEntry(QString::fromStdString(MakeSwf("movie.swf", 3)));
    // SWF movies have no preview.
    form.fileList->setCurrentItem(form.fileList->topLevelItem(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.detailsLabel->text().contains("JPEG"); }, 10000));
    // The SWF entry leaves the preview button off.
    EXPECT_FALSE(form.previewButton->isEnabled());
    form.fileList->setCurrentItem(form.fileList->topLevelItem(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.previewButton->isEnabled(); }, 10000));
    const auto estimated = [&] {
        return QTest::qWaitFor([&] { return form.estimateLabel->text().startsWith("About "); }, 20000);
    };
    form.previewButton->click();
    // The label says so at once, before the preview is ready.
    EXPECT_EQ(form.estimateLabel->text(), "Making a preview...");
    ASSERT_TRUE(estimated()) << form.estimateLabel->text().toStdString();
    ASSERT_NE(form.previewLabel->movie(), nullptr);
    EXPECT_TRUE(form.previewLabel->movie()->isValid());
    EXPECT_EQ(form.previewLabel->movie()->frameCount(), 30);
    EXPECT_TRUE(form.estimateLabel->text().endsWith("(the preview: 3.0 s)")) << form.estimateLabel->text().toStdString();
    // A changed option makes the preview again; another entry clears it.
    form.coloursChoice->setCurrentIndex(form.coloursChoice->currentIndex() == 0 ? 1 : 0);
    // Changing the colour choice starts a new preview by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.estimateLabel->text() == "Making a preview..."; }, 5000));
    ASSERT_TRUE(estimated());
    form.fileList->setCurrentItem(form.fileList->topLevelItem(1));
    // Selecting another entry clears the estimate and the preview movie.
    EXPECT_TRUE(form.estimateLabel->text().isEmpty());
    EXPECT_EQ(form.previewLabel->movie(), nullptr);
}

TEST_F(WindowConversion, NamesReplacedResultsAndRerunsOfWhatIsDone) {
    std::filesystem::create_directories(dir.File("a"));
    std::filesystem::create_directories(dir.File("b"));
    const std::string out = dir.File("out");
    std::filesystem::create_directory(out);
    test::WriteFileBytes(out + "/clip.gif", {'o', 'l', 'd'});  // from an earlier run
    TestForm form;
    // Two clips with the same name come from different folders; the second GIF gets " (2)" added
    // instead of overwriting the first.
    form.AddEntry(QString::fromStdString(MakeAvi("a/clip.avi", 3)));
    form.AddEntry(QString::fromStdString(MakeAvi("b/clip.avi", 2)));
    form.outputFolderText->setText(QString::fromStdString(out));
    form.startButton->click();
    ASSERT_TRUE(WaitForRun(form));
    const auto item = [&](int i) { return form.fileList->topLevelItem(i); };
    EXPECT_EQ(item(0)->text(2), "clip.gif");
    EXPECT_EQ(item(1)->text(2), "clip (2).gif");
    // Only the first result replaced the old file, and only its status says so.
    EXPECT_TRUE(item(0)->text(1).endsWith(", replaced clip.gif")) << item(0)->text(1).toStdString();
    EXPECT_FALSE(item(1)->text(1).contains("replaced")) << item(1)->text(1).toStdString();
    // Again with the same options: nothing to do, nothing touched.
    const auto written = std::filesystem::last_write_time(out + "/clip (2).gif");
    form.messages.clear();
    form.startButton->click();
    // With nothing to do, the run does not start at all: no box appears, and the file's write time
    // is unchanged.
    EXPECT_FALSE(form.IsRunning());
    EXPECT_TRUE(form.summaryLabel->text().startsWith("Nothing to convert")) << form.summaryLabel->text().toStdString();
    EXPECT_TRUE(form.messages.empty());
    EXPECT_EQ(std::filesystem::last_write_time(out + "/clip (2).gif"), written);
    // Another option: both again.
    form.storeChangesCheck->setChecked(true);
    form.startButton->click();
    ASSERT_TRUE(WaitForRun(form));
    EXPECT_EQ(form.summaryLabel->text(), "2 converted");
}

TEST_F(WindowConversion, DontAskAgainServesEveryLaterMovieAndCancelSkips) {
    const std::string movie = MakeSwf("a.swf", 2);
    {
        TestForm form;
        // The don't-ask answer stops later questions in this run and unticks the ask box.
        form.compressionDontAsk = true;
        form.AddEntry(QString::fromStdString(movie));
        form.AddEntry(QString::fromStdString(MakeSwf("b.swf", 2)));
        form.outputFolderText->setText(QString::fromStdString(dir.Path().string()));
        form.startButton->click();
        ASSERT_TRUE(WaitForRun(form));
        EXPECT_EQ(form.compressionQuestions, 1);
        EXPECT_FALSE(form.askCompressionCheck->isChecked());
    }
    {
        // A later session asks no more, and uses the choice made then.
        TestForm form;
        EXPECT_FALSE(form.askCompressionCheck->isChecked());
        form.AddEntry(QString::fromStdString(movie));
        form.outputFolderText->setText(QString::fromStdString(dir.Path().string()));
        form.startButton->click();
        ASSERT_TRUE(WaitForRun(form));
        EXPECT_EQ(form.compressionQuestions, 0);
        // The choice made in the first session is kept in the AviCompressor setting.
        EXPECT_EQ(GetSetting("AviCompressor"), "1");
        EXPECT_TRUE(form.fileList->topLevelItem(0)->text(1).startsWith("Done, "));
        // Asked again once the window says so; cancelling skips the movie.
        form.askCompressionCheck->setChecked(true);
        // The entry is already done with these options, so convert-again makes it run once more;
        // the cancelled question then skips it.
        form.convertAgainCheck->setChecked(true);
        form.compressionCancelled = true;
        form.keepGoingCheck->setChecked(true);
        form.startButton->click();
        ASSERT_TRUE(WaitForRun(form));
        EXPECT_EQ(form.compressionQuestions, 1);
        EXPECT_EQ(form.fileList->topLevelItem(0)->text(1), "Skipped: cancelled");
    }
}

TEST_F(WindowConversion, AModalDialogDoesNotStallTheRun) {
    TestForm form;
    form.AddEntry(QString::fromStdString(MakeAvi("long.avi", 150, "320x240")));
    form.outputFolderText->setText(QString::fromStdString(dir.Path().string()));
    form.startButton->click();
    // A dialog opened during the run, as a person opening "Add files" would:
    // it stays until the progress bar has moved on twice.
    QDialog dialog(&form);
    QTimer poll;
    int seen = -1, moves = 0;
    // The first reading counts as a move from -1, so three moves mean the bar changed twice after
    // it was first seen.
    QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
        if (form.progressBar->value() != seen) {
            seen = form.progressBar->value();
            ++moves;
        }
        // The dialog is also accepted once the run has ended, so exec never waits for moves that
        // cannot come.
        if (moves >= 3 || !form.IsRunning()) dialog.accept();
    });
    poll.start(5);
    // exec runs its own event loop, and the run must keep advancing inside it.
    dialog.exec();
    EXPECT_GE(moves, 3);
    ASSERT_TRUE(WaitForRun(form));
    EXPECT_TRUE(std::filesystem::exists(dir.File("long.gif")));
}

TEST_F(WindowConversion, StopEndsTheRunAndLeavesNothingBehind) {
    const std::string out = dir.File("out");
    std::filesystem::create_directory(out);
    test::WriteFileBytes(out + "/long.gif", {'o', 'l', 'd'});  // an earlier result of the same name
    TestForm form;
    form.AddEntry(QString::fromStdString(MakeAvi("long.avi", 300, "320x240")));
    form.AddEntry(QString::fromStdString(MakeAvi("next.avi", 3)));
    form.outputFolderText->setText(QString::fromStdString(out));
    form.startButton->click();
    // Stop once the first file is under way.
    for (int i = 0; i < 6000 && form.progressBar->value() < 2; ++i) QTest::qWait(10);
    form.stopButton->click();
    ASSERT_TRUE(WaitForRun(form));
    // The earlier GIF of the same name survives the stop byte for byte.
    EXPECT_EQ(test::ReadFileBytes(out + "/long.gif"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 1);  // no temporary file, no next.gif
    ASSERT_EQ(form.messages.size(), 1u);
    // rfind at position 0 checks that the message begins with this text.
    EXPECT_EQ(form.messages[0].rfind("Conversion stopped.", 0), 0u) << form.messages[0];
    EXPECT_EQ(form.fileList->topLevelItem(1)->text(1), "Stopped");
    EXPECT_FALSE(form.IsBusy());
}

TEST_F(WindowConversion, TheListStaysAsTheRunTookItUntilItEnds) {
    const std::string out = dir.File("out");
    std::filesystem::create_directory(out);
    std::filesystem::create_directory(dir.File("more"));
    MakeAvi("more/extra.avi", 2);
    TestForm form;
    form.show();
    // A long first clip keeps the run going while the edits below are tried.
    const QStringList entries = {QString::fromStdString(MakeAvi("long.avi", 200, "320x240")),
                                 QString::fromStdString(MakeAvi("second.avi", 3))};
    for (const QString& e : entries) form.AddEntry(e);
    form.outputFolderText->setText(QString::fromStdString(out));
    form.inputAnswer = "avi";
    form.folderAnswer = QString::fromStdString(dir.File("more"));
    form.filesAnswer = {"/x.avi"};
    form.startButton->click();
    for (int i = 0; i < 6000 && form.progressBar->value() < 2; ++i) QTest::qWait(10);
    // Adding a folder, adding files, dropping, clearing, removing and
    // dragging an entry: none changes the list while the run goes on, and
    // none ends its busy state.
    form.addFolderButton->click();
    form.addFilesButton->click();
    form.AddDroppedPaths({QString::fromStdString(dir.File("more"))});
    form.clearButton->click();
    form.fileList->topLevelItem(0)->setSelected(true);
    form.RemoveSelectedEntry();
    // The release is sent with no button held, since the press has ended.
    SendMouse(form.fileList->viewport(), QEvent::MouseButtonPress, CentreOf(form.fileList, 0), Qt::LeftButton);
    SendMouse(form.fileList->viewport(), QEvent::MouseMove, CentreOf(form.fileList, 1), Qt::LeftButton);
    SendMouse(form.fileList->viewport(), QEvent::MouseButtonRelease, CentreOf(form.fileList, 1), Qt::NoButton);
    form.fileList->setCurrentItem(form.fileList->topLevelItem(1));
    // Moving the current entry up by one is refused as well.
    form.MoveCurrentEntry(-1);
    EXPECT_EQ(form.Entries(), entries);
    EXPECT_TRUE(form.IsBusy());
    EXPECT_EQ(form.summaryLabel->text(), "The list cannot change while converting.");
    ASSERT_TRUE(WaitForRun(form));
    EXPECT_EQ(form.Entries(), entries);
    // Both GIFs are complete despite the attempts, with 200 and 3 frames.
    EXPECT_EQ(test::GifFrameCount(out + "/long.gif"), 200);
    EXPECT_EQ(test::GifFrameCount(out + "/second.gif"), 3);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 2);
    EXPECT_TRUE(form.fileList->topLevelItem(1)->text(1).startsWith("Done, "));
    EXPECT_FALSE(form.IsBusy());
}

TEST_F(WindowConversion, DeletingTheWindowDuringARunEndsItCleanly) {
    const std::string out = dir.File("out");
    std::filesystem::create_directory(out);
    auto* form = new TestForm;
    form->AddEntry(QString::fromStdString(MakeAvi("long.avi", 100, "320x240")));
    form->outputFolderText->setText(QString::fromStdString(out));
    form->startButton->click();
    for (int i = 0; i < 6000 && form->progressBar->value() < 2; ++i) QTest::qWait(10);
    // Deleting the window mid-run must leave the output folder empty, with no partial GIF.
    delete form;
    EXPECT_TRUE(std::filesystem::is_empty(out));
}

TEST_F(WindowConversion, ClosingDuringARunEndsCleanly) {
    const std::string out = dir.File("out");
    std::filesystem::create_directory(out);
    test::WriteFileBytes(out + "/long.gif", {'o', 'l', 'd'});  // an earlier result of the same name
    auto* form = new TestForm;
    // Closing the window then deletes it through a deferred delete.
    form->setAttribute(Qt::WA_DeleteOnClose);
    bool destroyed = false;
    QObject::connect(form, &QObject::destroyed, [&] { destroyed = true; });
    form->show();
    form->AddEntry(QString::fromStdString(MakeAvi("long.avi", 60, "320x240")));
    form->outputFolderText->setText(QString::fromStdString(out));
    form->startButton->click();
    form->close();
    for (int i = 0; i < 6000 && !destroyed; ++i) {
        QTest::qWait(10);
        // Deferred deletes are delivered explicitly, since qWait's event processing may leave them
        // queued.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(test::ReadFileBytes(out + "/long.gif"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 1);  // no temporary file left
}

TEST_F(Window, TheListTakesSeveralEntriesAtOnceAndEnterStarts) {
    TestForm form;
    for (const char* f : {"/a.avi", "/b.avi", "/c.avi", "/d.avi"}) form.AddEntry(f);
    form.fileList->topLevelItem(1)->setSelected(true);
    form.fileList->topLevelItem(3)->setSelected(true);
    // Rows 1 and 3 are selected together, and one Delete removes both.
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(form.fileList, &del);
    EXPECT_EQ(form.Entries(), QStringList({"/a.avi", "/c.avi"}));
    EXPECT_EQ(form.fileList->topLevelItem(0)->toolTip(0), "/a.avi");
    EXPECT_EQ(form.fileList->columnCount(), 4);
    EXPECT_EQ(form.fileList->headerItem()->text(1), "Status");
    EXPECT_EQ(form.fileList->headerItem()->text(2), "GIF");
    EXPECT_EQ(form.fileList->headerItem()->text(3), "Part");
    // Enter starts a run (its entries do not exist: each says so).
    form.outputFolderText->setText("/tmp");
    ASSERT_TRUE(ShowActive(form));
    form.fileList->setFocus();
    QTest::keyClick(form.fileList, Qt::Key_Return);
    // The run may already have ended here and left a message, so either state counts.
    EXPECT_TRUE(form.IsRunning() || !form.messages.empty());
    ASSERT_TRUE(WaitForRun(form));
    EXPECT_EQ(form.fileList->topLevelItem(0)->text(1), "Failed: no such file");
}

TEST_F(Window, CtrlUpAndDownMoveTheCurrentEntry) {
    TestForm form;
    for (const char* f : {"/a.avi", "/b.avi", "/c.avi"}) form.AddEntry(f);
    form.fileList->setCurrentItem(form.fileList->topLevelItem(1));
    const auto press = [&](int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::ControlModifier);
        QApplication::sendEvent(form.fileList, &event);
    };
    // Ctrl+Up at the top leaves the list as it is, and the current entry follows each move.
    press(Qt::Key_Up);
    EXPECT_EQ(form.Entries(), QStringList({"/b.avi", "/a.avi", "/c.avi"}));
    press(Qt::Key_Up);  // already first: stays
    EXPECT_EQ(form.Entries(), QStringList({"/b.avi", "/a.avi", "/c.avi"}));
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    EXPECT_EQ(form.Entries(), QStringList({"/a.avi", "/c.avi", "/b.avi"}));
    EXPECT_EQ(form.fileList->currentItem()->text(0), "/b.avi");
}

TEST_F(Window, EnterPressesTheFocusedButtonAndStartsOnlyFromTheList) {
    TestForm form;
    form.AddEntry("/a.avi");
    form.outputFolderText->setText("/tmp");
    ASSERT_TRUE(ShowActive(form));
    form.addFilesButton->setFocus();
    // Return on a focused button presses it: Add files asks for its dialog, and the run does not
    // start.
    QTest::keyClick(form.addFilesButton, Qt::Key_Return);
    QTest::qWait(200);  // the button's press shows for a moment
    EXPECT_FALSE(form.lastFilters.isEmpty());  // the file dialog was asked for
    EXPECT_FALSE(form.IsRunning());
    EXPECT_TRUE(form.messages.empty());
    form.fpsText->setFocus();
    // Return in a text field starts nothing either.
    QTest::keyClick(form.fpsText, Qt::Key_Return);
    EXPECT_FALSE(form.IsRunning());
    EXPECT_TRUE(form.messages.empty());
}

TEST_F(Window, FieldsRefuseWhatTheConversionCannotUse) {
    TestForm form;
    ASSERT_TRUE(ShowActive(form));
    struct Case {
        QLineEdit* field;
        const char* typed;
        const char* shown;  // after leaving the field
    };
    // Fields are checked when focus leaves them. Frames per second stay within 1 to 30, letters
    // and the minus sign are dropped, and decimals are allowed. The width and the video rate turn
    // 0 into an empty field, and the width stops at 65535.
    const Case cases[] = {
        {form.fpsText, "0", "1"},          {form.fpsText, "45", "30"},       {form.fpsText, "abc-12", "12"},
        {form.fpsText, "7.5", "7.5"},      {form.maxWidthText, "0", ""},     {form.maxWidthText, "abc-12", "12"},
        {form.maxWidthText, "99999", "65535"}, {form.videoRateText, "0", ""}, {form.videoRateText, "12.5", "12.5"},
    };
    for (const Case& c : cases) {
        c.field->clear();
        c.field->setFocus();
        // Typed key by key, then focus moves to Start so the field is left.
        QTest::keyClicks(c.field, c.typed);
        form.startButton->setFocus();
        EXPECT_EQ(c.field->text(), c.shown) << c.typed;
    }
    // The stored values are the last corrected ones.
    EXPECT_EQ(GetSetting("FPS"), "7.5");
    EXPECT_EQ(GetSetting("MaximumWidth"), "65535");
    EXPECT_EQ(GetSetting("VideoFPS"), "12.5");
}

TEST_F(Window, OpeningWithoutAProgramForItSaysSo) {
    TestForm form;
    form.canOpen = false;
    form.AddEntry("/a.avi");
    // Setting a GIF path on the status column marks the entry as converted, so the double-click
    // opens it instead of removing it.
    form.fileList->topLevelItem(0)->setData(1, Qt::UserRole, "/out/a.gif");
    emit form.fileList->itemDoubleClicked(form.fileList->topLevelItem(0), 0);
    ASSERT_EQ(form.messages.size(), 1u);
    EXPECT_EQ(form.messages[0], "No program is set up here to show GIF images: /out/a.gif");
}

TEST_F(Window, MessageBoxesShowTheirWholeText) {
    Form1 form;  // the real boxes, with the skin's style
    form.show();
    for (const std::string text : {"Done.", "Folder does not exist. Please select another folder.",
                                   "Conversion stopped. 12 converted, 3 failed, 2 skipped."}) {
        bool whole = false;
        // Fires inside the message box's own event loop, which ShowMessage starts. It measures the
        // wrapped text against the label, then closes the box so ShowMessage returns.
        QTimer::singleShot(50, [&] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            // qt_msgbox_label is the object name Qt gives a message box's text label.
            auto* label = box->findChild<QLabel*>("qt_msgbox_label");
            ASSERT_NE(label, nullptr);
            const QRect needed = label->fontMetrics().boundingRect(label->contentsRect(), Qt::TextWordWrap, label->text());
            whole = needed.width() <= label->contentsRect().width() && needed.height() <= label->contentsRect().height();
            static_cast<QDialog*>(box)->accept();
        });
        form.ShowMessage(text);
        EXPECT_TRUE(whole) << text;
    }
}

TEST_F(Window, GifOptionsAreStoredAndReachTheConversion) {
    {
        TestForm form;
        EXPECT_EQ(form.GifOptions().palette, PaletteKind::Cube);  // the classic road by default
        EXPECT_EQ(form.GifOptions().dither, DitherMethod::Ordered);
        EXPECT_FALSE(form.GifOptions().optimize);
        // Colour choice 2 and dithering choice 2 map to the whole-clip palette and to diffusion,
        // and storing only changes turns optimize on.
        form.coloursChoice->setCurrentIndex(2);
        form.ditheringChoice->setCurrentIndex(2);
        form.storeChangesCheck->setChecked(true);
        form.maxWidthText->setText("320");
        form.videoRateText->setText("12.5");
    }
    TestForm again;
    const ConversionOptions options = again.GifOptions();
    EXPECT_EQ(options.palette, PaletteKind::WholeClip);
    EXPECT_EQ(options.dither, DitherMethod::Diffusion);
    EXPECT_TRUE(options.optimize);
    EXPECT_EQ(options.maxWidth, 320);
    EXPECT_DOUBLE_EQ(options.rate, 12.5);
    EXPECT_EQ(GetSetting("GifColours"), "2");
    EXPECT_EQ(GetSetting("StoreOnlyChanges"), "True");
}

TEST_F(Window, TheQualityChoiceAndTheSizeLimitReachTheConversion) {
    {
        TestForm form;
        EXPECT_EQ(form.qualityChoice->currentIndex(), 0);  // classic: the detailed choices hold
        EXPECT_EQ(form.GifOptions().lossy, 0);
        EXPECT_EQ(form.GifOptions().maxBytes, 0u);
        EXPECT_TRUE(form.coloursChoice->isEnabled());
        form.maxWidthText->setText("200");
        struct Case {
            int quality;
            PaletteKind palette;
            int32_t lossy;
        };
        // Quality 1 and 2 both force the whole-clip palette, diffusion and optimizing, and differ
        // only in lossy, 0 or 100. The width limit stays as typed, and the colour choice is
        // disabled.
        for (const Case& c : {Case{1, PaletteKind::WholeClip, 0}, Case{2, PaletteKind::WholeClip, 100}}) {
            form.qualityChoice->setCurrentIndex(c.quality);
            const ConversionOptions options = form.GifOptions();
            EXPECT_EQ(options.palette, c.palette) << c.quality;
            EXPECT_EQ(options.dither, DitherMethod::Diffusion) << c.quality;
            EXPECT_TRUE(options.optimize) << c.quality;
            EXPECT_EQ(options.lossy, c.lossy) << c.quality;
            EXPECT_EQ(options.maxWidth, 200) << c.quality;  // the other choices stay
            EXPECT_FALSE(form.coloursChoice->isEnabled()) << c.quality;
        }
        form.fitWithinText->setText("2.5");
        // Fit within is in millions of bytes, so 2.5 gives 2,500,000.
        EXPECT_EQ(form.GifOptions().maxBytes, 2500000u);
    }
    {
        TestForm again;
        EXPECT_EQ(again.qualityChoice->currentIndex(), 2);
        EXPECT_FALSE(again.ditheringChoice->isEnabled());
        EXPECT_EQ(again.GifOptions().maxBytes, 2500000u);
        again.fitWithinText->clear();  // no limit, stored too
        again.qualityChoice->setCurrentIndex(0);
    }
    TestForm third;
    EXPECT_EQ(third.GifOptions().maxBytes, 0u);
    EXPECT_TRUE(third.coloursChoice->isEnabled());
    EXPECT_EQ(GetSetting("GifQuality"), "0");
}

TEST_F(Window, TheMoviesChoiceRendersSwfMoviesAndIsStored) {
    {
        TestForm form;
        EXPECT_EQ(form.moviesChoice->currentIndex(), 0);  // their JPEG images, as always
        EXPECT_FALSE(form.GifOptions().renderMovies);
        EXPECT_TRUE(form.fpsText->isEnabled());
        form.moviesChoice->setCurrentIndex(1);
        EXPECT_TRUE(form.GifOptions().renderMovies);
        EXPECT_FALSE(form.fpsText->isEnabled()) << "the rate is the JPEG images' own";
    }
    TestForm again;
    EXPECT_EQ(again.moviesChoice->currentIndex(), 1);
    EXPECT_TRUE(again.GifOptions().renderMovies);
    // In a session that renders movies, the AVI compression ask box is disabled.
    EXPECT_FALSE(again.askCompressionCheck->isEnabled());
    EXPECT_EQ(GetSetting("SwfMovies"), "1");
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
    // The window's settings go to a private folder, and no screen is needed.
    char folder[] = "/tmp/velmora-settings-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    // Set before QApplication exists, so the window's settings land in this folder.
    setenv("XDG_CONFIG_HOME", folder, 1);
    // The last argument, 0, keeps a platform the environment already names.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QApplication is made before Google Test reads its flags, so the Qt options are taken out of
    // argv first.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The private settings folder is removed whatever the result.
    std::filesystem::remove_all(folder);
    return result;
}
