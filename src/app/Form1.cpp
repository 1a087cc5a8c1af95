#include "app/Form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDropEvent>
#include <QIcon>
#include <QInputDialog>
#include <QMimeData>
#include <QPixmap>
#include <QUrl>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/AviCompressionDialog.h"
#include "app/SampleFiles.h"
#include "app/Settings.h"
#include "conversion/FolderScan.h"
#include "conversion/FileRoutines.h"
#include "conversion/ErrorReport.h"
#include "imaging/VbError.h"
#include "imaging/mDither8bpp.h"

namespace velmora {

namespace {

constexpr const char* kProductName = "Velmora";
constexpr const char* kListTooltip =
    "Drag and drop files here. Double-click item to remove it. Move | line to right and out of window to reveal "
    "full names.";
// Rows from the list's top or bottom edge within which dragging an entry scrolls.
constexpr int kScrollMargin = 20;

QString ToQ(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

Form1::Form1(QWidget* parent) : QMainWindow(parent) {
    BuildControls();
    Form_Load();
}

Form1::~Form1() { delete m_dragCursor; }

void Form1::BuildControls() {
    auto* central = new QWidget(this);
    central->setObjectName("central");
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);

    ListView1 = new QTreeWidget(central);
    ListView1->setObjectName("ListView1");
    ListView1->setColumnCount(1);
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setAlternatingRowColors(true);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setToolTip(kListTooltip);
    ListView1->setMinimumHeight(220);
    ListView1->header()->setStretchLastSection(false);
    ListView1->viewport()->installEventFilter(this);
    ListView1->installEventFilter(this);
    layout->addWidget(ListView1, 1);

    auto* listButtons = new QHBoxLayout();
    PushButton1 = new QPushButton("Add AVI/SWF File(s)", central);
    PushButton3 = new QPushButton("Add All AVI/SWF File(s) In Folder", central);
    PushButton4 = new QPushButton("Clear List", central);
    PushButton5 = new QPushButton("Load Sample/Example Files", central);
    for (QPushButton* b : {PushButton1, PushButton3, PushButton4, PushButton5}) listButtons->addWidget(b);
    listButtons->addStretch(1);
    layout->addLayout(listButtons);

    auto* options = new QHBoxLayout();
    Frame1 = new QGroupBox("Show how many frames per second?", central);
    auto* fpsLayout = new QHBoxLayout(Frame1);
    txtFPS = new QLineEdit("5", Frame1);
    txtFPS->setObjectName("txtFPS");
    txtFPS->setMaximumWidth(80);
    fpsLayout->addWidget(txtFPS);
    fpsLayout->addWidget(new QLabel("frames per second (SWF movies)", Frame1));
    fpsLayout->addStretch(1);
    fpsLayout->setAlignment(Qt::AlignTop);
    options->addWidget(Frame1);

    Frame2 = new QGroupBox("Save Option", central);
    auto* saveLayout = new QVBoxLayout(Frame2);
    Option1 = new QRadioButton("Save results to this folder:", Frame2);
    Option2 = new QRadioButton("Save results in folder of original file", Frame2);
    Frame4 = new QWidget(Frame2);
    auto* folderLayout = new QHBoxLayout(Frame4);
    folderLayout->setContentsMargins(22, 0, 0, 0);
    Text1 = new QLineEdit(Frame4);
    Text1->setObjectName("Text1");
    Text1->installEventFilter(this);
    PushButton7 = new QPushButton("...", Frame4);
    PushButton7->setMaximumWidth(40);
    folderLayout->addWidget(Text1, 1);
    folderLayout->addWidget(PushButton7);
    saveLayout->addWidget(Option1);
    saveLayout->addWidget(Frame4);
    saveLayout->addWidget(Option2);
    options->addWidget(Frame2, 1);
    layout->addLayout(options);

    ProgressBar1 = new QProgressBar(central);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setTextVisible(true);
    ProgressBar1->setAlignment(Qt::AlignCenter);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setFormat("Progress Bar");
    layout->addWidget(ProgressBar1);

    PushButton2 = new QPushButton("Start Converting", central);
    PushButton2->setObjectName("PushButton2");
    PushButton2->setDefault(true);
    PushButton2->setMinimumHeight(38);
    layout->addWidget(PushButton2);

    setCentralWidget(central);
    resize(640, 560);

    connect(PushButton2, &QPushButton::clicked, this, &Form1::PushButton2_Click);
    connect(PushButton4, &QPushButton::clicked, this, &Form1::PushButton4_Click);
    connect(PushButton7, &QPushButton::clicked, this, &Form1::PushButton7_Click);
    connect(Option1, &QRadioButton::clicked, this, &Form1::Option_Click);
    connect(Option2, &QRadioButton::clicked, this, &Form1::Option_Click);
    connect(Text1, &QLineEdit::textChanged, this, [](const QString& text) { SaveSetting("Text1", text); });
    connect(txtFPS, &QLineEdit::textChanged, this, [](const QString& text) { SaveSetting("FPS", text); });
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] { RemoveSelectedEntry(); });
    connect(ListView1, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem* item) {
        // Pressing an entry makes it the entry that dragging moves.
        if (m_dragCursor) ListView1->viewport()->setCursor(*m_dragCursor);
        m_dragSource = item;
    });
    connect(PushButton1, &QPushButton::clicked, this, &Form1::PushButton1_Click);
    connect(PushButton3, &QPushButton::clicked, this, &Form1::PushButton3_Click);
    connect(PushButton5, &QPushButton::clicked, this, &Form1::PushButton5_Click);
    ListView1->setAcceptDrops(true);
    ListView1->viewport()->setAcceptDrops(true);
    ListView1->setDragDropMode(QAbstractItemView::DropOnly);
}

void Form1::ApplySkin() {
    QFile skin(QString::fromStdString(ProgramFolder()) + "x/o.cjs");
    if (!skin.open(QIODevice::ReadOnly)) return;
    qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
}

QString Form1::ApplicationTitleFor(const QString& productName) {
    QString title = productName;
    if (!title.contains(' ')) return title;
    do {
        title.truncate(title.lastIndexOf(' '));
    } while (title.size() > 40 && title.contains(' '));
    return title;
}

void Form1::LoadCursors() {
    const QString folder = QString::fromStdString(ProgramFolder());
    // The hand over push buttons and the drag cursor of the list come from
    // files beside the program when they are there.
    QPixmap hand(folder + "HAND-M.CUR");
    const QCursor handCursor = hand.isNull() ? QCursor(Qt::PointingHandCursor) : QCursor(hand, 6, 1);
    for (QPushButton* b : {PushButton1, PushButton2, PushButton3, PushButton4, PushButton5, PushButton7})
        b->setCursor(handCursor);
    QPixmap drag(folder + "drag.ico");
    delete m_dragCursor;
    m_dragCursor = new QCursor(drag.isNull() ? QCursor(Qt::DragMoveCursor) : QCursor(drag));
}

void Form1::Form_Load() {
    ProcedureGuard guard(*this, "in Quorvane2021/08/31.Form1.Form_Load ");
    guard.Run(100, [&] { ApplySkin(); });
    guard.Run(102, [&] { setWindowTitle(kProductName); });
    guard.Run(104, [&] {
        const QString icon = QString::fromStdString(ProgramFolder()) + "velmora.png";
        if (QFile::exists(icon)) setWindowIcon(QIcon(icon));
    });
    guard.Run(106, [&] { m_title = ApplicationTitleFor(kProductName); });
    guard.Run(108, [&] { LoadCursors(); });
    guard.Run(110, [&] {
        if (GetSetting("Snapshot").isEmpty()) RecordSampleFiles();
    });
    guard.Run(112, [&] {
        ListView1->setHeaderLabels({"AVI / SWF File(s)"});
        ListView1->setColumnWidth(0, 467);  // 7000 twips
    });
    guard.Run(114, [&] { txtFPS->setText(GetSetting("FPS", "5")); });
    guard.Run(116, [&] {
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        if (desktop.isEmpty()) throw VbError(VbErr::PathNotFound);
        Text1->setText(GetSetting("Text1", desktop + "/"));
    });
    guard.Run(118, [&] {
        Option1->setChecked(SettingToBool(GetSetting("Option1", "True"), true));
        Option2->setChecked(SettingToBool(GetSetting("Option2", "False"), false));
    });
    guard.Run(120, [&] { Frame4->setEnabled(Option1->isChecked()); });
    guard.Run(122, [&] {
        InitDitherTables();
        SetPaletteType(0);
        SetDitherMethod(0);
    });
}

void Form1::RecordSampleFiles() {
    SaveSetting("Snapshot", QString::fromLatin1(ScrambleText(SampleListText(ProgramFolder()), kSampleKey)));
}

int32_t Form1::EntryCount() { return ListView1->topLevelItemCount(); }

std::string Form1::EntryText(int32_t nEntry) {
    QTreeWidgetItem* item = ListView1->topLevelItem(nEntry - 1);
    if (!item) throw VbError(VbErr::SubscriptOutOfRange);
    return item->text(0).toStdString();
}

bool Form1::IsOption1Selected() { return Option1->isChecked(); }
bool Form1::IsOption2Selected() { return Option2->isChecked(); }
std::string Form1::Text1Text() { return Text1->text().toStdString(); }
std::string Form1::TxtFPSText() { return txtFPS->text().toStdString(); }

void Form1::SetBusy(bool busy) {
    if (busy == m_busy) return;
    m_busy = busy;
    if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
}

bool Form1::IsInFileList(const QString& text) const {
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
        if (ListView1->topLevelItem(i)->text(0) == text) return true;
    return false;
}

void Form1::ShowMessage(const std::string& text, MessageIcon icon) {
    const QMessageBox::Icon shown = icon == MessageIcon::Error         ? QMessageBox::Critical
                                    : icon == MessageIcon::Information ? QMessageBox::Information
                                                                       : QMessageBox::NoIcon;
    QMessageBox box(shown, m_title, ToQ(text), QMessageBox::Ok, this);
    box.exec();
}

void Form1::ShowErrorReport(const std::string& text) {
    QMessageBox::warning(this, "Application Error", ToQ(text), QMessageBox::Ok);
}

std::string Form1::SupportAddress() {
    return GetSetting("SupportAddress", kDefaultSupportAddress).toStdString();
}

void Form1::PumpEvents() {
    QCoreApplication::processEvents();
    if (m_closing) throw ConversionAborted{};
}

void Form1::SetCaption(const std::string& caption) { ProgressBar1->setFormat(ToQ(caption)); }

void Form1::SetMax(int32_t value) { ProgressBar1->setMaximum(std::max(value, 1)); }

void Form1::SetValue(int32_t value) { ProgressBar1->setValue(std::clamp(value, 0, ProgressBar1->maximum())); }

std::string Form1::Caption() { return ProgressBar1->format().toStdString(); }

int32_t Form1::Value() { return ProgressBar1->value(); }

bool Form1::AVISaveOptions(AviCompressionOptions& options) {
    AviCompressionDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted) return false;
    options = dialog.Options();
    return true;
}

void Form1::AddEntry(const QString& path) { new QTreeWidgetItem(ListView1, QStringList{path}); }

QStringList Form1::Entries() const {
    QStringList out;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) out << ListView1->topLevelItem(i)->text(0);
    return out;
}

void Form1::PushButton2_Click() {
    try {
        m_converter.PushButton2_Click();
    } catch (const ConversionAborted&) {
        // The window was closed during the run, which has now unwound.
        SetBusy(false);
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void Form1::PushButton4_Click() {
    ProcedureGuard guard(*this, "in Quorvane2021/08/31.Form1.PushButton4_Click ");
    if (guard.Test(100, [&] { return !IsBusy(); })) guard.Run(102, [&] { ListView1->clear(); });
    m_dragSource = nullptr;
}

void Form1::PushButton7_Click() {
    ProcedureGuard guard(*this, "in Quorvane2021/08/31.Form1.PushButton7_Click ");
    QString initial, chosen;
    guard.Run(100, [&] { initial = GetSetting("LastFolderDot", ""); });
    guard.Run(102, [&] { chosen = BrowseForFolder("Please select folder:", initial); });
    if (chosen.isEmpty()) return;
    guard.Run(104, [&] { SaveSetting("LastFolderDot", chosen); });
    guard.Run(106, [&] { Text1->setText(chosen.endsWith('/') ? chosen : chosen + "/"); });
}

void Form1::Option_Click() {
    SaveSetting("Option1", BoolToSetting(Option1->isChecked()));
    SaveSetting("Option2", BoolToSetting(Option2->isChecked()));
    Frame4->setEnabled(Option1->isChecked());
}

void Form1::RemoveSelectedEntry() {
    if (IsBusy() || ListView1->topLevelItemCount() == 0) return;
    QTreeWidgetItem* selected = ListView1->currentItem();
    if (!selected) return;
    if (selected == m_dragSource) m_dragSource = nullptr;
    delete selected;
}

QString Form1::BrowseForFolder(const QString& prompt, const QString& initialFolder) {
    return QFileDialog::getExistingDirectory(this, prompt, initialFolder);
}

void Form1::ListView1_MouseMove(const QPoint& position) {
    if (!m_mouseDown) return;
    QTreeWidgetItem* hit = ListView1->itemAt(position);
    if (!hit || !m_dragSource || hit->text(0) == m_dragSource->text(0)) return;
    // The dragged path travels one entry per step: the two texts change places.
    const QString dragged = m_dragSource->text(0);
    m_dragSource->setText(0, hit->text(0));
    hit->setText(0, dragged);
    ListView1->setCurrentItem(hit);
    m_dragSource = hit;
    // Near the list's own top or bottom edge, bring the next entry into view.
    const int index = ListView1->indexOfTopLevelItem(hit);
    if (position.y() < kScrollMargin && index > 0) {
        ListView1->scrollToItem(ListView1->topLevelItem(index - 1));
    } else if (position.y() >= ListView1->viewport()->height() - kScrollMargin &&
               index + 1 < ListView1->topLevelItemCount()) {
        ListView1->scrollToItem(ListView1->topLevelItem(index + 1));
    }
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ListView1->viewport()) {
        switch (event->type()) {
            case QEvent::MouseButtonPress: m_mouseDown = true; break;
            case QEvent::MouseMove: ListView1_MouseMove(static_cast<QMouseEvent*>(event)->position().toPoint()); break;
            case QEvent::MouseButtonRelease:
                m_mouseDown = false;
                ListView1->viewport()->setCursor(Qt::ArrowCursor);
                break;
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                // Only drops that carry local files are taken.
                auto* drag = static_cast<QDropEvent*>(event);
                const QList<QUrl> urls = drag->mimeData()->hasUrls() ? drag->mimeData()->urls() : QList<QUrl>{};
                const bool files = !urls.isEmpty() && std::all_of(urls.begin(), urls.end(), [](const QUrl& u) {
                    return u.isLocalFile();
                });
                if (files) drag->acceptProposedAction();
                else drag->ignore();
                return true;
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                QStringList paths;
                for (const QUrl& url : drop->mimeData()->urls())
                    if (url.isLocalFile()) paths << url.toLocalFile();
                drop->acceptProposedAction();
                AddDroppedPaths(paths);
                return true;
            }
            default: break;
        }
    } else if (watched == ListView1 && event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        RemoveSelectedEntry();
        return true;
    } else if (watched == Text1 && event->type() == QEvent::FocusIn) {
        QTimer::singleShot(0, Text1, [this] { Text1->selectAll(); });
    }
    return QMainWindow::eventFilter(watched, event);
}

void Form1::closeEvent(QCloseEvent* event) {
    if (m_converter.IsConverting()) {
        // Let the run unwind first; it closes the window again when it has.
        m_closing = true;
        event->ignore();
        return;
    }
    ProcedureGuard guard(*this, "in Quorvane2021/08/31.Form1.Form_QueryUnload ");
    guard.Run(100, [&] { m_converter.ReleaseGIFDocument(); });
    guard.Run(102, [&] { QCoreApplication::processEvents(); });
    guard.Run(104, [&] { QCoreApplication::processEvents(); });
    event->accept();
}

void Form1::PushButton1_Click() {
    ProcedureGuard guard(*this, "in Quorvane2021/08/31.Form1.PushButton1_Click ");
    QStringList chosen;
    guard.Run(100, [&] {
        chosen = GetOpenFileNames("Add File(s) - Hold Ctrl to select multiple files",
                                  "AVI Files (*.avi);;SWF Files (*.swf)");
    });
    for (const QString& path : chosen) guard.Run(102, [&] { AddEntry(path); });
}

void Form1::PushButton3_Click() {
    ProcedureGuard guard(*this, "in Quorvane2021/08/31.Form1.PushButton3_Click ");
    QString extension, folder;
    guard.Run(100, [&] {
        extension = InputBox("Enter file extension to load:\n\n(* for all files, txt for all txt files, doc for all "
                             "doc files, etc.)",
                             GetSetting("Extension", "avi"));
    });
    if (extension.isEmpty()) return;
    guard.Run(102, [&] { SaveSetting("Extension", extension); });
    guard.Run(104, [&] { folder = BrowseForFolder("Please select folder:", GetSetting("LastFolder", "")); });
    if (folder.isEmpty()) return;
    guard.Run(333, [&] { SaveSetting("LastFolder", folder); });
    guard.Run(106, [&] { SetBusy(true); });
    std::vector<std::string> files;
    guard.Run(108, [&] { files = ScanFolderTree(folder.toStdString(), "*." + extension.toStdString(), *this); });
    for (const std::string& file : files) guard.Run(110, [&] { AddEntry(QString::fromStdString(file)); });
    guard.Run(112, [&] { SetBusy(false); });
}

void Form1::PushButton5_Click() {
    ProcedureGuard guard(*this, "in Quorvane2021/08/31.Form1.PushButton5_Click ");
    const bool loaded = guard.Run(100, [&] {
        const std::string list = UnscrambleText(GetSetting("Snapshot").toLatin1().toStdString(), kSampleKey);
        for (const std::string& path :
             SamplesToAdd(list, [this](const std::string& p) { return IsInFileList(QString::fromStdString(p)); }))
            AddEntry(QString::fromStdString(path));
    });
    if (!loaded) return;
    guard.Run(102, [&] {
        if (AskYesNo("Would you like this software to open the folder where these sample files are stored (so that "
                     "you can view them before working with them)?"))
            OpenFolder(QString::fromStdString(ProgramFolder()) + "Samples/");
    });
}

void Form1::AddDroppedPaths(const QStringList& paths) {
    for (const QString& path : paths) {
        if (IsFolder(path.toStdString())) {
            for (const std::string& file : ScanFolderTree(path.toStdString(), "*.*", *this))
                AddEntry(QString::fromStdString(file));
        } else {
            AddEntry(path);
        }
    }
}

QStringList Form1::GetOpenFileNames(const QString& title, const QString& filters) {
    return QFileDialog::getOpenFileNames(this, title, QString(), filters);
}

QString Form1::InputBox(const QString& prompt, const QString& defaultText) {
    bool ok = false;
    const QString answer = QInputDialog::getText(this, m_title, prompt, QLineEdit::Normal, defaultText, &ok);
    return ok ? answer : QString();
}

bool Form1::AskYesNo(const QString& question) {
    return QMessageBox::question(this, m_title, question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void Form1::OpenFolder(const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

}  // namespace velmora
